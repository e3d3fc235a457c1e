// Word-wrap options with the Japanese line-break rules, the column cursor and the line wrapper.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "editor/EditorClasses.h"
#include "editor/EditorUtils.h"

class TTextEditorWrapOption : public TNotifyPersistent {
public:
  TTextEditorWrapOption();
  [[nodiscard]] bool FollowRetMark() const noexcept { return FFollowRetMark; }
  [[nodiscard]] bool FollowPunctuation() const noexcept { return FFollowPunctuation; }
  [[nodiscard]] const AnsiString& FollowStr() const noexcept { return FFollowStr; }
  [[nodiscard]] bool Leading() const noexcept { return FLeading; }
  [[nodiscard]] const AnsiString& LeadStr() const noexcept { return FLeadStr; }
  [[nodiscard]] const AnsiString& PunctuationStr() const noexcept { return FPunctuationStr; }
  [[nodiscard]] bool WordBreak() const noexcept { return FWordBreak; }
  [[nodiscard]] std::int32_t WrapByte() const noexcept { return FWrapByte; }
  void SetFollowRetMark(bool Value);
  void SetFollowPunctuation(bool Value);
  void SetFollowStr(const AnsiString& Value);
  void SetLeading(bool Value);
  void SetLeadStr(const AnsiString& Value);
  void SetPunctuationStr(const AnsiString& Value);
  void SetWordBreak(bool Value);
  // Clamped to 20..250.
  void SetWrapByte(std::int32_t Value);
  void Assign(const TTextEditorWrapOption& Source);

private:
  bool FFollowRetMark = false;
  bool FFollowPunctuation = false;
  AnsiString FFollowStr;
  bool FLeading = false;
  AnsiString FLeadStr;
  AnsiString FPunctuationStr;
  bool FWordBreak = false;
  std::int32_t FWrapByte = 80;
};

// A cursor over one row text and its column-kind map (columns from 1).
class TTextEditorAttributeArray {
public:
  // Kinds: the map with ckEnd appended; it must outlive the cursor.
  TTextEditorAttributeArray(std::string_view Text, std::string_view Kinds);
  void Next() {
    if (Kind == ckEnd) return;
    ++Col;
    Kind = Kinds[static_cast<std::size_t>(Col) - 1];
    if (Kind != ckTabFill) ++Index;
  }
  void Prev() {
    if (Col <= 1) return;
    const char old = Kind;
    --Col;
    Kind = Kinds[static_cast<std::size_t>(Col) - 1];
    if (!(Kind == ckTabFill && old == ckTabFill)) --Index;
  }
  void MoveTo(std::int32_t C);
  // The character at the cursor (empty at the end mark).
  [[nodiscard]] std::string_view GetChar() const;
  // The character after the cursor.
  [[nodiscard]] std::string_view NextChar();
  [[nodiscard]] std::int32_t ColCount() const noexcept { return static_cast<std::int32_t>(Kinds.size()) - 1; }

  std::string_view Text;
  std::string_view Kinds;  // the map with ckEnd appended
  std::int32_t Col = 0;
  char Kind = '\0';
  std::int32_t Index = 0;  // 1-based byte of the character covering Col
};

// Cuts one line into screen rows: Emit(row bytes, attribute) per row, attribute 1 for every row but the last.
// Walks the line once with a moving offset and maps only WrapByte + 3 columns ahead, so a long line stays
// linear. Returns the number of rows. WordWrap off, or a line narrower than WrapByte, gives one row.
std::int32_t WrapLineRows(std::string_view Line, bool WordWrap, const TTextEditorWrapOption& Option,
                          const TColumnKindOptions& Kinds,
                          const std::function<void(std::string_view, std::uint8_t)>& Emit);
