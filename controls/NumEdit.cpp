#include "NumEdit.h"

#include "int_text.h"

TIntEdit::TIntEdit(QWidget* Parent) : TEdit(Parent) {
  SetText("0");
  SetWidth(33);
}

int64_t TIntEdit::Value() const { return ReadIntOrZero(Text()); }

void TIntEdit::SetValue(int64_t Value) { SetText(IntToStr(Value)); }

void TIntEdit::KeyPress(char16_t& Key) {
  const bool Wanted = Key == 8 || Key == 13 || Key == u'+' || Key == u'-' || (Key >= u'0' && Key <= u'9');
  if (Wanted) {
    TEdit::KeyPress(Key);
  } else {
    Key = 0;
    MessageBeep(MB_ICONWARNING);
  }
}

namespace NumEdit {
// Nothing to set up or tear down; kept so the start-up order stays visible.
void Initialization() {}
void Finalization() {}
}  // namespace NumEdit
