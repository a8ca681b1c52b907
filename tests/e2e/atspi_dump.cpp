// Prints what the accessibility bus knows of a running application, one accessible per line, so
// that shell tests can read a page's texts and find its controls the way a screen reader would.
//
// Usage: tessivo_e2e_atspi [APPLICATION]   (default: tessivo; matched case-insensitively as a
//                                           part of the application's accessible name)
//        tessivo_e2e_atspi --apps          (the names of every application on the bus)
//
// Each line: the title of the window it belongs to, depth, role, name, text, states, screen
// extents ("x y width height") and the first text selection ("start end"), separated by tabs; line breaks and tabs inside texts are written
// as \n and \t so that one accessible stays on one line.
#include <atspi/atspi.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kDeepest = 80;
constexpr int kMostNodes = 20000;

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using Accessible = std::unique_ptr<AtspiAccessible, GObjectUnref>;
using Text = std::unique_ptr<gchar, GFree>;
using Error = std::unique_ptr<GError, GErrorFree>;

std::string escaped(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    switch (*p) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default: out += *p;
    }
  }
  return out;
}

std::string name_of(AtspiAccessible* object) {
  GError* raw = nullptr;
  Text name(atspi_accessible_get_name(object, &raw));
  Error error(raw);
  return escaped(name.get());
}

std::string role_of(AtspiAccessible* object) {
  GError* raw = nullptr;
  Text role(atspi_accessible_get_role_name(object, &raw));
  Error error(raw);
  std::string text = role ? role.get() : "?";
  for (char& c : text) {
    if (c == ' ') c = '-';
  }
  return text;
}

std::string text_of(AtspiAccessible* object) {
  std::unique_ptr<AtspiText, GObjectUnref> text(atspi_accessible_get_text_iface(object));
  if (!text) return "";
  GError* raw = nullptr;
  const int count = atspi_text_get_character_count(text.get(), &raw);
  Error count_error(raw);
  if (count <= 0) return "";
  raw = nullptr;
  Text content(atspi_text_get_text(text.get(), 0, count, &raw));
  Error error(raw);
  return escaped(content.get());
}

// The first selection of a text as "start end" in characters, or nothing.
std::string selection_of(AtspiAccessible* object) {
  std::unique_ptr<AtspiText, GObjectUnref> text(atspi_accessible_get_text_iface(object));
  if (!text) return "";
  GError* raw = nullptr;
  const int count = atspi_text_get_n_selections(text.get(), &raw);
  Error count_error(raw);
  if (count <= 0) return "";
  raw = nullptr;
  std::unique_ptr<AtspiRange, GFree> range(atspi_text_get_selection(text.get(), 0, &raw));
  Error error(raw);
  if (!range) return "";
  return std::to_string(range->start_offset) + " " + std::to_string(range->end_offset);
}

std::string states_of(AtspiAccessible* object) {
  std::unique_ptr<AtspiStateSet, GObjectUnref> set(atspi_accessible_get_state_set(object));
  if (!set) return "";
  static const std::pair<AtspiStateType, const char*> kNamed[] = {
      {ATSPI_STATE_FOCUSED, "focused"},     {ATSPI_STATE_EDITABLE, "editable"},
      {ATSPI_STATE_SHOWING, "showing"},     {ATSPI_STATE_SELECTED, "selected"},
      {ATSPI_STATE_CHECKED, "checked"},     {ATSPI_STATE_PRESSED, "pressed"},
      {ATSPI_STATE_SENSITIVE, "sensitive"}, {ATSPI_STATE_ACTIVE, "active"},
      {ATSPI_STATE_READ_ONLY, "read-only"}, {ATSPI_STATE_EXPANDED, "expanded"},
  };
  std::string out;
  for (const auto& [state, label] : kNamed) {
    if (atspi_state_set_contains(set.get(), state)) {
      if (!out.empty()) out += ',';
      out += label;
    }
  }
  return out;
}

std::string extents_of(AtspiAccessible* object) {
  std::unique_ptr<AtspiComponent, GObjectUnref> component(
      atspi_accessible_get_component_iface(object));
  if (!component) return "";
  GError* raw = nullptr;
  std::unique_ptr<AtspiRect, GFree> rect(
      atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &raw));
  Error error(raw);
  if (!rect) return "";
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%d %d %d %d", rect->x, rect->y, rect->width, rect->height);
  return buffer;
}

void walk(AtspiAccessible* object, const std::string& window, int depth, int& printed) {
  if (depth > kDeepest || printed >= kMostNodes) return;
  ++printed;
  std::printf("%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\n", window.c_str(), depth,
              role_of(object).c_str(), name_of(object).c_str(), text_of(object).c_str(),
              states_of(object).c_str(), extents_of(object).c_str(),
              selection_of(object).c_str());
  GError* raw = nullptr;
  const int count = atspi_accessible_get_child_count(object, &raw);
  Error error(raw);
  for (int i = 0; i < count; ++i) {
    GError* child_raw = nullptr;
    Accessible child(atspi_accessible_get_child_at_index(object, i, &child_raw));
    Error child_error(child_raw);
    if (!child) continue;
    // The application's own children are its windows; everything below names the window.
    walk(child.get(), depth == 0 ? name_of(child.get()) : window, depth + 1, printed);
  }
}

bool contains_folded(const std::string& haystack, const std::string& needle) {
  Text folded_haystack(g_utf8_casefold(haystack.c_str(), -1));
  Text folded_needle(g_utf8_casefold(needle.c_str(), -1));
  return std::strstr(folded_haystack.get(), folded_needle.get()) != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string wanted = argc > 1 ? argv[1] : "tessivo";
  const bool list_only = wanted == "--apps";
  if (atspi_init() < 0) {
    std::fprintf(stderr, "the accessibility bus cannot be reached\n");
    return 2;
  }
  // A program that is busy must not hang the test: each call gives up after a while.
  atspi_set_timeout(3000, 10000);
  Accessible desktop(atspi_get_desktop(0));
  if (!desktop) return 2;
  GError* raw = nullptr;
  const int count = atspi_accessible_get_child_count(desktop.get(), &raw);
  Error error(raw);
  int printed = 0;
  bool found = false;
  for (int i = 0; i < count; ++i) {
    GError* app_raw = nullptr;
    Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, &app_raw));
    Error app_error(app_raw);
    if (!app) continue;
    const std::string name = name_of(app.get());
    if (list_only) {
      std::printf("%s\n", name.c_str());
      continue;
    }
    if (!contains_folded(name, wanted)) continue;
    found = true;
    walk(app.get(), "", 0, printed);
  }
  return list_only || found ? 0 : 1;
}
