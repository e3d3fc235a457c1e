// Tree settings: reads where 0 and empty count as absent, writes that apply to the folder tree.
#include "app/ui/TreeIniUnit.h"

#include <algorithm>

#include <QTimer>
#include <QTreeWidget>

#include "app/AppData.h"
#include "app/ui/MainUnit.h"
#include "app/ui/TreeLines.h"
#include "platform/ui/Colors.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"

namespace {

// Changes one role in a copy of the widget's own palette, so the other roles stay as they were. A
// colour value that converts to no valid QColor leaves the widget as it is.
void SetRole(QWidget& widget, QPalette::ColorRole role, std::int32_t color) {
  const QColor c = tv::WinColorToQColor(color);
  if (!c.isValid()) return;
  QPalette pal = widget.palette();
  pal.setColor(role, c);
  widget.setPalette(pal);
}

}  // namespace

AnsiString ReadIniStringDef(const TAppData& app, const AnsiString& section, const AnsiString& key,
                            const AnsiString& def) {
  // An empty fallback makes an absent key and a stored empty text come out alike, and the next
  // line replaces both.
  const AnsiString value = app.ReadIniString(section, key, "");
  return value.empty() ? def : value;
}

std::int32_t ReadIniIntegerDef(const TAppData& app, const AnsiString& section, const AnsiString& key,
                               std::int32_t def) {
  // With 0 as the fallback a stored 0 cannot be told from an absent key: for def 400 both give
  // 400, while a stored -1 is returned as -1.
  const std::int32_t value = app.ReadIniInteger(section, key, 0);
  return value == 0 ? def : value;
}

std::int32_t ReadIniColorDef(const TAppData& app, const AnsiString& section, const AnsiString& key,
                             std::int32_t def) {
  // def goes straight to the settings read, so a stored colour of value 0 is not replaced here as
  // an integer 0 would be.
  return app.ReadIniColor(section, key, def);
}

bool ReadIniBoolDef(const TAppData& app, const AnsiString& section, const AnsiString& key, bool def) {
  return app.ReadIniBool(section, key, def);
}

void WriteTreeInteger(TTarvoVoskMainForm& form, const AnsiString& section, const AnsiString& key, std::int32_t value) {
  // The value is stored as given; only what is applied to the tree is limited. A ChangeDelay of -5
  // is written as -5, but the timer gets 0.
  form.AppData->WriteIniInteger(section, key, value);
  if (key == "ChangeDelay") form.TreeChangeTimer->setInterval(std::max(0, value));
  // QFont takes only point sizes above 0, so a Size of 0 or less is stored and the shown font
  // stays.
  if (key == "Size" && value > 0) {
    QFont font = form.TreeView->font();
    font.setPointSize(value);
    form.TreeView->setFont(font);
  }
}

void WriteTreeString(TTarvoVoskMainForm& form, const AnsiString& section, const AnsiString& key,
                     const AnsiString& value) {
  form.AppData->WriteIniString(section, key, value);
  // Only the font name changes: the tree's present point size is carried over, so a Size applied
  // earlier survives.
  if (key == "Font") form.TreeView->setFont(tv::MakeFont(tv::ToQ(value), form.TreeView->font().pointSize()));
}

void WriteTreeColor(TTarvoVoskMainForm& form, const AnsiString& section, const AnsiString& key, std::int32_t color) {
  form.AppData->WriteIniColor(section, key, color);
  if (key == "FontColor") SetRole(*form.TreeView, QPalette::Text, color);
  if (key == "Color") SetRole(*form.TreeView, QPalette::Base, color);
}

void WriteTreeBool(TTarvoVoskMainForm& form, const AnsiString& section, const AnsiString& key, bool value) {
  form.AppData->WriteIniBool(section, key, value);
  if (key == "ShowLine") {
    // TTreeLineStyle reads this property at each paint. Setting a dynamic property repaints
    // nothing by itself, hence the update of the viewport.
    form.TreeView->setProperty("showLines", value);
    form.TreeView->viewport()->update();
  }
  // Keeps the inverse as "hideButtons" and repaints the tree itself, so no update is needed here.
  if (key == "ShowButton") SetTreeButtons(*form.TreeView, value);
}
