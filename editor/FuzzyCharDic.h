// The built-in groups of equivalent spellings (letters, digits, symbols, kana) for fuzzy search.
#pragma once

#include <cstddef>

// CP932 entries of each group in order, every group closed by nullptr (generated source).
extern const char* const FuzzyCharDicData[];
extern const std::size_t FuzzyCharDicDataCount;
