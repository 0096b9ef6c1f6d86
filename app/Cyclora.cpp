// The program's entry: set up the modules, run the main window, tear the
// modules down in reverse order.
#include <memory>

#include "NumEdit.h"
#include "U_Cyclora.h"
#include "U_IntList.h"
#include "u_primes.h"
#include "vcl_forms.h"

namespace {

// Sets a module up on construction and tears it down on destruction, so
// the reverse order holds on every way out.
class TModule {
public:
  TModule(void (*Setup)(), void (*Teardown)()) : FTeardown(Teardown) { Setup(); }
  ~TModule() { FTeardown(); }
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

private:
  void (*FTeardown)();
};

}  // namespace

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  const TModule NumEditModule(NumEdit::Initialization, NumEdit::Finalization);
  const TModule IntListModule(U_IntList::Initialization, U_IntList::Finalization);
  const TModule PrimesModule(u_primes::Initialization, u_primes::Finalization);
  const TModule CycloraModule(U_Cyclora::Initialization, U_Cyclora::Finalization);

  auto MainForm = std::make_unique<TForm1>();
  Form1 = MainForm.get();
  Form1->show();
  App.Run();
  Form1 = nullptr;
  return 0;
}
