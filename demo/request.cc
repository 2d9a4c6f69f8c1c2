/*
 * Sorts the arguments into flags and words, then works out from both whether help is wanted and on
 * what.
 */
#include "request.h"

namespace zorvane::demo {

request parseRequest(const std::vector<std::string>& argv) {
  request r;
  bool helpFlag = false, separated = false;
  for (const std::string& word : argv) {
    if (separated)
      r.words.push_back(word);
    else if (word == "--")
      separated = true;
    else if (word == "--json")
      r.json = true;
    else if (word == "--help" || word == "-h")
      helpFlag = true;
    else
      r.words.push_back(word);
  }
  // Looked for once the flags are gone, so "--json help wc" still has the topic "wc".
  bool helpWord = !r.words.empty() && r.words[0] == "help";
  r.help = helpFlag || helpWord || r.words.empty();
  if (helpWord && r.words.size() > 1)
    r.topic = r.words[1];
  else if (helpFlag && !helpWord && !r.words.empty())
    r.topic = r.words[0];
  return r;
}

}  // namespace zorvane::demo
