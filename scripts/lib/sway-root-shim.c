/* Lets sway start as root inside a throwaway test session.
 *
 * sway refuses to run when it could regain root after dropping it: it calls setgid(0) and
 * setuid(0) and stops if either succeeds, which they always do for root. Test machines and CI
 * run as root, and a user made just for the session would need its own runtime directory,
 * socket permissions and home that every test command then has to cross, so the session instead
 * preloads this library into sway alone. It answers only that probe (a request for user or
 * group 0) with EPERM; sway never drops to another identity here, since it runs as root
 * throughout. The library removes itself from the environment once loaded, so the programs sway
 * starts (key bindings, XWayland) run normally. Never used outside scripts/headless-session. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_children_alone(void) {
  if (strcmp(program_invocation_short_name, "sway") == 0) unsetenv("LD_PRELOAD");
}

int setuid(uid_t uid) {
  if (uid == 0) {
    errno = EPERM;
    return -1;
  }
  errno = ENOSYS;
  return -1;
}

int setgid(gid_t gid) {
  if (gid == 0) {
    errno = EPERM;
    return -1;
  }
  errno = ENOSYS;
  return -1;
}
