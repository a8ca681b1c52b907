// The desktop tests of an X11 session, against the X11 backend.
#include "desktop/x11/x11_desktop.h"
#include "support/desktop_session.h"

int main(int argc, char** argv) {
  using namespace tessivo;
  return desktop_test::run_desktop_tests(
      argc, argv, "desktop tests need an X display",
      [] { return Result<std::shared_ptr<Desktop>>(make_x11_desktop()); });
}
