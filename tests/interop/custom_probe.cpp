// Drives the provider client's custom-endpoint calls from the command line, so a server written
// by someone else can be checked against exactly what the program sends.
//
//   tessivo_custom_probe models BASE_URL [KEY]          prints the listed ids, one a line
//   tessivo_custom_probe polish BASE_URL MODEL TEXT [KEY] prints the rewrite
//
// A failure prints its text on standard error and exits with 1.

#include <iostream>
#include <string>

#include "provider/model_list.h"
#include "provider/polish.h"

int main(int argc, char** argv) {
  using namespace tessivo;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "models" && (argc == 3 || argc == 4)) {
    auto models = list_custom_models(argv[2], argc == 4 ? argv[3] : "");
    if (!models) {
      std::cerr << models.error() << "\n";
      return 1;
    }
    for (const auto& id : models.value()) std::cout << id << "\n";
    return 0;
  }
  if (command == "polish" && (argc == 5 || argc == 6)) {
    const PolishSettings settings{"custom", "openai-chat", argv[2], argv[3], "Tidy up."};
    auto answer = polish_with_ai(settings, argc == 6 ? argv[5] : "", argv[4]);
    if (!answer) {
      std::cerr << answer.error() << "\n";
      return 1;
    }
    std::cout << answer.value() << "\n";
    return 0;
  }
  std::cerr << "usage: tessivo_custom_probe models BASE_URL [KEY] | polish BASE_URL MODEL TEXT [KEY]\n";
  return 2;
}
