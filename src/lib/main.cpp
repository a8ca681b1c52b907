// The program the user (and every desktop key binding) starts as `tessivo`. It loads GLib and
// nothing else: a start that only hands its request to the running instance (a desktop key
// binding runs `tessivo --polish-selection` at every press) makes one bus call and ends, without
// the two hundred or more milliseconds that loading the toolkit and the web engine costs a
// process before its first line runs. Any other start becomes the full program (program_main.cpp,
// installed beside it in a private folder) in this same process, arguments unchanged.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <glib.h>

#include <cstdio>
#include <string>

#include "common/handles.h"
#include "common/installed_program.h"
#include "common/names.h"
#include "framework/launch.h"
#include "services/command_line.h"

namespace {

using tessivo::GCharPtr;

// Where the full program lies, from this launcher's folder: in a build tree, and installed.
constexpr const char* kProgramPlaces[] = {"libexec/tessivo", TESSIVO_PROGRAM_FROM_BINDIR};

int become_full_program(char** argv) {
  GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
  if (!self) {
    std::fprintf(stderr, "tessivo: cannot find its own program file\n");
    return 127;
  }
  // The full program writes this launcher, not itself, into autostart entries and desktop key
  // bindings: the launcher is what the user installed and what stays fast.
  setenv(tessivo::kLauncherVariable, self.get(), 1);
  std::string folder(self.get());
  folder.resize(folder.rfind('/') + 1);
  int error = ENOENT;
  for (const char* place : kProgramPlaces) {
    const std::string program = folder + place;
    execv(program.c_str(), argv);
    // Only a missing file sends the search on; anything else is the answer.
    error = errno;
    if (error != ENOENT) break;
  }
  std::fprintf(stderr, "tessivo: cannot start the program beside %s: %s\n", self.get(),
               strerror(error));
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  const auto request =
      tessivo::framework::read_launch_request(tessivo::read_command_line, {}, argc, argv);
  if (auto handed =
          tessivo::framework::hand_to_running_instance(tessivo::names::kBusName, request)) {
    return *handed;
  }
  return become_full_program(argv);
}
