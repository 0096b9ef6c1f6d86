// Widget tests run headless: the offscreen platform unless told otherwise.
#include <gtest/gtest.h>

#include "NumEdit.h"
#include "U_IntList.h"
#include "u_primes.h"
#include "vcl_forms.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TApplication App(argc, argv);
  NumEdit::Initialization();
  U_IntList::Initialization();
  u_primes::Initialization();
  const int Result = RUN_ALL_TESTS();
  u_primes::Finalization();
  U_IntList::Finalization();
  NumEdit::Finalization();
  return Result;
}
