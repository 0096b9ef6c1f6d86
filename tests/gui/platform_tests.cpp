#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <string>
#include <vector>

#include "vcl_forms.h"

namespace {

struct TShownBox {
  std::string Text, Caption;
  TMsgDlgType Type;
};

class PlatformTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMessageBoxHook([this](const std::string& Text, const std::string& Caption, TMsgDlgType Type) {
      Boxes.push_back({Text, Caption, Type});
    });
  }
  void TearDown() override { SetMessageBoxHook(nullptr); }
  std::vector<TShownBox> Boxes;
};

TEST_F(PlatformTest, ExceptionLeavingAHandlerIsReportedAndTheProgramGoesOn) {
  TForm Form;
  TButton Button(&Form);
  int Clicks = 0;
  Button.OnClick = [&](TObject*) {
    ++Clicks;
    throw EOverflow("Floating point overflow");
  };
  Form.show();
  QTest::mouseClick(&Button, Qt::LeftButton);
  QTest::mouseClick(&Button, Qt::LeftButton);
  EXPECT_EQ(Clicks, 2);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0].Text, "Floating point overflow.");
  EXPECT_EQ(Boxes[0].Caption, "Cyclora");
  EXPECT_EQ(Boxes[0].Type, TMsgDlgType::mtError);
}

TEST_F(PlatformTest, ReportAddsAFullStopOnlyWhereNoneEndsTheText) {
  const std::pair<const char*, const char*> Cases[] = {
      {"List index Error", "List index Error."}, {"Done.", "Done."}, {"", ""}};
  for (const auto& [Raw, Shown] : Cases) {
    Boxes.clear();
    CallHandler([&] { throw std::runtime_error(Raw); });
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, Shown);
  }
}

TEST_F(PlatformTest, ChangeEventOnEveryRealChangeOnly) {
  TEdit Edit(nullptr);
  int Changes = 0;
  Edit.OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &Edit);
    ++Changes;
  };
  Edit.SetText("12");
  Edit.SetText("12");
  EXPECT_EQ(Changes, 1);
  QTest::keyClicks(&Edit, "3");
  EXPECT_EQ(Edit.Text(), "123");
  EXPECT_EQ(Changes, 2);
}

TEST_F(PlatformTest, MemoLinesEndWithALineBreak) {
  TMemo Memo(nullptr);
  Memo.LinesAdd("28");
  Memo.LinesAdd("220, 284");
  EXPECT_EQ(Memo.Text(), QStringLiteral("28\n220, 284\n"));
  EXPECT_EQ(Memo.Lines(), (std::vector<std::string>{"28", "220, 284"}));
  // A last line typed without its break gets one first.
  Memo.setPlainText(QStringLiteral("x"));
  Memo.LinesAdd("6");
  EXPECT_EQ(Memo.Text(), QStringLiteral("x\n6"));
  EXPECT_EQ(Memo.Lines(), (std::vector<std::string>{"x", "6"}));
  Memo.Clear();
  EXPECT_TRUE(Memo.Lines().empty());
}

TEST_F(PlatformTest, BusyCursorForTheWholeScreen) {
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  Screen->SetCursor(crHourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Screen->SetCursor(crHourGlass);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The real box: closes itself once shown and reports what it held.
struct TBoxSeen {
  QString Title, LabelText;
  bool Scrolls = false, HasIcon = false, FitsScreen = false, Centred = false;
  int Buttons = 0;
};

TBoxSeen ShowAndClose(const std::string& Text, TMsgDlgType Type) {
  TBoxSeen Seen;
  QTimer::singleShot(0, [&] {
    auto* Box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (Box == nullptr) return;
    Seen.Title = Box->windowTitle();
    for (QLabel* Label : Box->findChildren<QLabel*>()) {
      if (!Label->pixmap().isNull()) Seen.HasIcon = true;
      else Seen.LabelText = Label->text();
    }
    Seen.Scrolls = Box->findChild<QPlainTextEdit*>() != nullptr;
    Seen.Buttons = static_cast<int>(Box->findChildren<QPushButton*>().size());
    const QRect Area = Box->screen()->availableGeometry();
    Seen.FitsScreen = Area.contains(Box->geometry());
    // Within the frame's width: the frame is known only once shown.
    Seen.Centred = (Box->frameGeometry().center() - Area.center()).manhattanLength() <= 8;
    Box->accept();
  });
  ShowMessageBox(Text, "Cyclora", Type);
  return Seen;
}

TEST(MessageBox, ShortTextInAPlainBoxCentredOnTheScreen) {
  const TBoxSeen Seen = ShowAndClose("Aliquot divisors for 6 are \r1, 2, 3, \rSum is 6", TMsgDlgType::mtNone);
  EXPECT_EQ(Seen.Title, QStringLiteral("Cyclora"));
  EXPECT_EQ(Seen.LabelText, QStringLiteral("Aliquot divisors for 6 are \n1, 2, 3, \nSum is 6"));
  EXPECT_FALSE(Seen.HasIcon);
  EXPECT_FALSE(Seen.Scrolls);
  EXPECT_EQ(Seen.Buttons, 1);
  EXPECT_TRUE(Seen.FitsScreen);
  EXPECT_TRUE(Seen.Centred);
  EXPECT_TRUE(ShowAndClose("Floating point overflow.", TMsgDlgType::mtError).HasIcon);
}

TEST(MessageBox, LongTextScrollsInABoxThatFitsTheScreen) {
  std::string Text = "Aliquot divisors for 897612484786617600 are \r";
  for (int I = 0; I < 100000; ++I) Text += "448806242393308800, ";
  const TBoxSeen Seen = ShowAndClose(Text + "\rSum is 1", TMsgDlgType::mtNone);
  EXPECT_TRUE(Seen.Scrolls);
  EXPECT_TRUE(Seen.FitsScreen);
  EXPECT_EQ(Seen.Buttons, 1);
}

}  // namespace
