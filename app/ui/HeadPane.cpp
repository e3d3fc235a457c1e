// Filling the header pane from a header block and section Header of the program settings.
#include "app/ui/HeadPane.h"

#include "app/MailView.h"
#include "editor/TextEditorHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"

// Turns a header block into the pane's text, colours and font. The bracket pair is added here,
// once per pane, and each refill only recolours it.
void SetupHeadPane(TTextEditorEx& pane, const TAppData& app) {
  pane.View().Brackets().Add(tv::Sjis(u8"〔"), tv::Sjis(u8"〕"));
  ApplyHeaderViewSettings(app, pane, AnsiString());
}

void FitHeadPaneHeight(TTextEditorEx& pane) {
  // The frame counts at top and bottom: with frame 1, margin 2 and rows of 16 the height is 2 + 2
  // + 64 = 68.
  pane.setFixedHeight(2 * pane.frameWidth() + pane.TopMarginHeight() + 4 * pane.RowHeight());
}

void ApplyHeaderViewSettings(const TAppData& app, TTextEditorEx& pane, const AnsiString& header) {
  const THeaderPaneContent content = HeaderPaneContent(app, header);
  AnsiString text;
  for (std::size_t i = 0; i < content.Lines.size(); ++i) {
    // Separators go between lines only, so no empty last line appears.
    if (i) text += "\r\n";
    text += content.Lines[i];
  }
  pane.Lines().SetTextStr(text);
  pane.SetColor(content.Background);
  if (!content.FontName.empty()) pane.SetFontName(content.FontName);
  pane.SetFontSize(content.FontSize);
  pane.SetFontColor(content.FontColor);
  TTextEditorBracketCollection& brackets = pane.View().Brackets();
  brackets.SetAllColor(content.FieldColor);
  pane.SetScrollBars(content.VerticalScrollBar ? ssVertical : ssNone);
  // Must follow the font calls, because the height is taken from the font's rows.
  FitHeadPaneHeight(pane);
  pane.SetRowCol(0, 0);
  pane.ScrollCaret();
}
