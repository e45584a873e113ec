#pragma once
// The message catalogue as the system defines it, written down for the tests
// on their own: every numbered message in Portuguese and Spanish, with "%s"
// and "%d" where the values go. Tests build the texts they expect from here,
// never from the catalogue of the code they test.
#include <string>
#include <vector>

namespace vrtest {

struct CatalogueMessage {
  int id;
  const char* portuguese;
  const char* spanish;
};

// Every message, by ascending number.
const std::vector<CatalogueMessage>& Catalogue();
// The message `id`; throws std::invalid_argument when there is none.
const CatalogueMessage& CatalogueEntry(int id);
// `text` with its placeholders ("%s", "%d") replaced by `values` in order;
// throws std::invalid_argument when their numbers differ.
std::string FillPlaceholders(const std::string& text, const std::vector<std::string>& values);
// The Portuguese text of message `id` with `values` in its placeholders.
std::string Message(int id, const std::vector<std::string>& values = {});

}  // namespace vrtest
