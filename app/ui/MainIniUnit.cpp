// The main window's settings applied at start.
#include "app/ui/MainIniUnit.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

#include "app/AppData.h"
#include "app/MailView.h"
#include "app/ui/MainUnit.h"
#include "app/ui/TreeLines.h"
#include "editor/MailHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/ui/Colors.h"
#include "platform/ui/FontAliases.h"
#include "widgets/FontNameComboBox.h"
#include "platform/ui/QtStrings.h"

namespace {

TColor NamedColor(const char* name) { return TextToColor(name).value_or(0); }

// A Windows colour into one palette role of a widget; "none", "default" and unknown values keep the palette's.
void SetRoleColor(QWidget& widget, QPalette::ColorRole role, TColor color) {
  const QColor c = tv::WinColorToQColor(color);
  if (!c.isValid()) return;
  QPalette pal = widget.palette();
  pal.setColor(role, c);
  widget.setPalette(pal);
}

constexpr int kUnset = -0x7FFFFFFF;

void ApplyGeometry(TTarvoVoskMainForm& form, const TAppData& app) {
  const QScreen* screen = form.screen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  // Centred with the size just set (the minimum size may have raised it).
  auto centred = [&] { return QPoint(area.width() / 2 - form.width() / 2, area.height() / 2 - form.height() / 2); };
  // The stored rectangle is the window's own, without the frame: placed as such, the window manager puts
  // the frame around it and the same rectangle is written back at close.
  auto place = [&](const char* wKey, const char* hKey, const char* lKey, const char* tKey) {
    form.resize(app.ReadIniInteger("Reader", wKey, 640), app.ReadIniInteger("Reader", hKey, 400));
    const QPoint c = centred();
    const int left = app.ReadIniInteger("Reader", lKey, kUnset), top = app.ReadIniInteger("Reader", tKey, kUnset);
    if (left == kUnset || top == kUnset)
      form.move(left == kUnset ? c.x() : left, top == kUnset ? c.y() : top);
    else
      form.setGeometry(QRect(QPoint(left, top), form.size()));
  };
  switch (app.ReadIniInteger("Reader", "ShowSetting", 0)) {
    case 0:
      form.resize(640, 400);
      form.move(centred());
      break;
    case 1:
      place("Width", "Height", "Left", "Top");
      form.SetNormalBounds(form.geometry());
      form.MaximizeWhenShown();
      break;
    case 2:
      place("Width", "Height", "Left", "Top");
      // Closed maximized: maximized again, over the normal bounds it had.
      if (app.ReadIniBool("Reader", "Maximized", false)) {
        form.SetNormalBounds(form.geometry());
        form.MaximizeWhenShown();
      }
      break;
    case 3: {
      place("UserWidth", "UserHeight", "UserLeft", "UserTop");
      // A position set for a monitor that is gone would leave the window out of reach: onto the primary
      // screen with it (the stored values stay).
      bool visible = false;
      for (const QScreen* s : QGuiApplication::screens()) visible = visible || s->geometry().intersects(form.geometry());
      if (!visible && QGuiApplication::primaryScreen()) {
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        form.move(primary.center() - QPoint(form.width() / 2, form.height() / 2));
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void LoadMainSettings(TTarvoVoskMainForm& form) {
  const TAppData& app = *form.AppData;
  const AnsiString gothic = tv::Sjis(u8"ＭＳ ゴシック");
  form.SetTreePanelWidth(app.ReadIniInteger("Reader", "TreeWidth", 180));
  form.SetViewPanelHeight(app.ReadIniInteger("Reader", "ListHeight", 140));
  form.ActionWordWrapSet->setChecked(app.ReadIniBool("ViewSetting", "WordWrap", false));
  form.ActionSpaceScroll->setChecked(app.ReadIniBool("ViewOption", "SpaceScroll", false));
  form.FontBox->SetValue(app.ReadIniString("ViewSetting", "Font", gothic));
  SetRoleColor(*form.ListView, QPalette::Base, app.ReadIniColor("ListSetting", "Color", NamedColor("clWhite")));
  form.ColorMode = app.ReadIniBool("ListSetting", "ColorMode", false);
  form.TreeView->setFont(tv::MakeFont(tv::ToQ(app.ReadIniString("TreeSetting", "Font", gothic)),
                                      app.ReadIniInteger("TreeSetting", "Size", 10)));
  SetRoleColor(*form.TreeView, QPalette::Text, app.ReadIniColor("TreeSetting", "FontColor", NamedColor("clBlack")));
  form.TreeChangeTimer->setInterval(std::max(0, app.ReadIniInteger("TreeSetting", "ChangeDelay", 250)));
  SetRoleColor(*form.TreeView, QPalette::Base, app.ReadIniColor("TreeSetting", "Color", NamedColor("clWhite")));
  form.TreeUnreadColor = app.ReadIniColor("TreeSetting", "Int", NamedColor("clRed"));
  if (!form.TreeView->property("treeLines").toBool()) {
    InstallTreeLines(*form.TreeView);
    form.TreeView->setProperty("treeLines", true);
  }
  form.TreeView->setProperty("showLines", app.ReadIniBool("TreeSetting", "ShowLine", true));
  SetTreeButtons(*form.TreeView, app.ReadIniBool("TreeSetting", "ShowButton", true));
  // Until a mail says otherwise the pane wears its normal-importance background.
  form.HeadMemo->SetColor(HeaderPaneContent(app, AnsiString()).Background);
  ApplyGeometry(form, app);
  QAction* const defSort[] = {form.ActionDefSortNil, form.ActionDefSortSubject, form.ActionDefSortFrom,
                              form.ActionDefSortDateTime};
  const int sort = app.ReadIniInteger("ViewOption", "DefaultSort", -1);
  if (sort >= -1 && sort <= 2) defSort[sort + 1]->setChecked(true);
  const int order = app.ReadIniInteger("ViewOption", "SortAtoZ", 0);
  if (order == 0) form.ActionDefSortAToZ->setChecked(true);
  if (order == 1) form.ActionDefSortZtoA->setChecked(true);
  LoadFolderKeywords(*form.MailF, app);
}

void LoadFolderKeywords(THighlighter& highlighter, const TAppData& app) {
  TSortedStringList words;
  for (const AnsiString& word : ReadFolderKeywords(app.FolderDir())) words.Add(word);
  highlighter.SetReserveWordList(words);
}
