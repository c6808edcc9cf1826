// Expected code written as a pattern, one item per code word, matched
// against the code section of an object file:
//   17 or -1     the word itself
//   @name        the global symbol index of `name`
//   #5           a constant-table index whose constant is 5
//   'text'       a string-pool index whose text is `text` ('' the empty one)
//   F            a string-pool index of a source file name (kind 3)
//   :label       no word: names the code offset of the next word
//   >label       the code offset (bytes) that :label names
//   *            any word
#pragma once

#include <string>

#include "tests/vucomp/corpus/object_file_view.h"

namespace corpus {

// Empty when the code matches the pattern word for word; otherwise a
// description of the first difference and both sequences.
std::string mismatch(const ObjectFileView &view, const std::string &pattern);

}  // namespace corpus
