#include "common/installed_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "common/handles.h"

namespace tessivo {
namespace {

// How the kernel marks a program whose file was unlinked (or replaced) after it started.
constexpr std::string_view kDeletedMark = " (deleted)";

bool same_file(const char* a, const char* b) {
  struct stat first {}, second {};
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool runnable_file(const std::string& path) {
  struct stat facts {};
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string installed_program_for(std::string_view exe_link) {
  std::string path(exe_link);
  const bool deleted = path.ends_with(kDeletedMark);
  if (deleted) path.resize(path.size() - kDeletedMark.size());
  if (path.empty() || path.front() != '/') return "tessivo";

  GCharPtr name(g_path_get_basename(path.c_str()));
  GCharPtr on_path(g_find_program_in_path(name.get()));
  // Not deleted, the path itself is this program; deleted, the file now at that place is the
  // upgrade that replaced it, and PATH finding that same file makes the bare name as good.
  if (on_path && same_file(on_path.get(), path.c_str())) return name.get();
  if (!deleted || runnable_file(path)) return path;
  // The file is gone (removed, or moved by the upgrade): the installed program of that name is
  // the one to run.
  if (on_path) return name.get();
  return path;
}

std::string installed_program() {
  const char* launcher = g_getenv(kLauncherVariable);
  if (launcher && launcher[0] == '/') return installed_program_for(launcher);
  GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
  if (!self) return "tessivo";
  return installed_program_for(self.get());
}

}  // namespace tessivo
