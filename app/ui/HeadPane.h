// Filling the header pane from a header block and section Header of the program settings.
#pragma once

#include "platform/core/Strings.h"

class TAppData;
class TTextEditorEx;

// The pane's bracket item (the field names between "〔" and "〕"), then its settings over no mail.
void SetupHeadPane(TTextEditorEx& pane, const TAppData& app);
// Refills the pane: one line per configured field with a value, the X-Priority background, font, colours,
// a vertical scroll bar from five lines on, the top shown.
void ApplyHeaderViewSettings(const TAppData& app, TTextEditorEx& pane, const AnsiString& header);
// Makes the pane as tall as four rows of its font: four lines show whole, a fifth brings the scroll bar.
void FitHeadPaneHeight(TTextEditorEx& pane);
