// A window-less editor for tests: fixed metrics (16-pixel characters 8 wide, 400 x 300 pixels), always focused.
#pragma once

#include <string>

#include "editor/TextEditorBase.h"

class TTestEditor : public TTextEditorBase {
public:
  TTestEditor() { InitDrawInfo(); }
  bool Focused() const override { return true; }
  void SetText(const std::string& Text) {
    Lines().SetTextStr(Text);
    InitDrawInfo();
    UpdateScrollBars();
  }
};
