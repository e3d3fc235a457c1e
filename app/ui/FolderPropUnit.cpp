// The folder properties dialog.
#include "app/ui/FolderPropUnit.h"

#include <QAction>
#include <QCursor>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "app/MailList.h"
#include "app/ui/MainIniUnit.h"
#include "app/ui/MainUnit.h"
#include "editor/MailHighlighter.h"
#include "editor/TextEditorScreenStrings.h"
#include "editor/TextEditorStrings.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/ui/CharacterQuestions.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Edits the stored properties of one folder: five multi-line texts, three default addresses and a
// default subject. The constructor builds the menus, then the tabs, and calls FormShow last to
// load the values from the folder directory into the widgets. Example and macro menus are made
// from the tables below; a click hands over the item's Tag, and a handler looks up the text for it
// and inserts it into an editor. OK first asks about characters that cannot be stored, then
// gathers the widgets into a new record, saves it and has the main window take over the keywords.
struct TItem {
  int Tag;
  const char8_t* Caption;
  const char8_t* Text;
};

// Tags need to be unique only within one table, because each handler searches its own table. They
// are independent of the position, so entries can be reordered without touching the handlers.
const TItem kExamples1[] = {{0, u8"普通の挨拶", u8"こんにちは、%NAME%です。"},
                            {1, u8"日付", u8"%NAME%です。(%YYYY%/%MM%/%DD%)"}};
const TItem kExamples2[] = {{0, u8"日付 + FROM", u8"On %date%\r\n%from% wrote:\r\n"},
                            {1, u8"FROM", u8"%from% wrote:\r\n"},
                            {2, u8"FROM さん、こんにちは", u8"%fname%さん、こんにちは %name% <%address%>です。\r\n"}};
// Menu order; a null caption is a separator.
const TItem kTemplateMacros[] = {
    {0, u8"西暦を四桁で", u8"%yyyy%"},   {1, u8"西暦を下二桁で", u8"%yy%"},
    {2, u8"月を二桁で", u8"%mm%"},       {3, u8"月をそのままで", u8"%m%"},
    {4, u8"日付を二桁で", u8"%dd%"},     {5, u8"日付をそのままで", u8"%d%"},
    {-1, nullptr, nullptr},              {14, u8"月(省略形)", u8"%mmm%"},
    {15, u8"月(完全形)", u8"%mmmm%"},    {16, u8"曜日(省略形)", u8"%ddd%"},
    {17, u8"曜日(完全形)", u8"%dddd%"},  {-1, nullptr, nullptr},
    {6, u8"時間を二桁で (24H 制)", u8"%hh%"}, {7, u8"時間をそのままで (24H 制)", u8"%h%"},
    {8, u8"分を二桁で", u8"%nn%"},       {9, u8"分をそのままで", u8"%n%"},
    {10, u8"秒を二桁で", u8"%ss%"},      {11, u8"秒をそのままで", u8"%s%"},
    {-1, nullptr, nullptr},              {12, u8"送信者名(自分のこと)", u8"%name%"},
    {13, u8"送信者アドレス(自分のこと)", u8"%address%"},
};
// These macros go to the reply page alone, so their tags are used as they are, without the page
// arithmetic of N4Click.
const TItem kReplyMacros[] = {
    {0, u8"元メールの送信者名(+アドレス)", u8"%from%"},   {1, u8"元メールの件名", u8"%subject%"},
    {2, u8"元メールの To アドレス", u8"%to%"},            {3, u8"元メールの CC アドレス", u8"%cc%"},
    {4, u8"元メールのSender", u8"%sender%"},              {5, u8"元メールのメッセージID", u8"%messageid%"},
    {6, u8"元メールの Content-Type", u8"%contenttype%"},  {7, u8"元メールの In-Reply-To", u8"%inreplyto%"},
    {8, u8"元メールの参照メッセージ", u8"%references%"},  {9, u8"元メールの返信先アドレス", u8"%replyto%"},
    {10, u8"元メール送信者が使用していた MUA", u8"%xmailer%"}, {11, u8"元メール送信日時", u8"%date%"},
    {12, u8"元メール送信者名", u8"%fname%"},              {13, u8"元メール送信者アドレス", u8"%faddress%"},
};

// Separators are skipped by their null caption, so tag -1 finds nothing. A null result makes the
// click handlers insert nothing.
const TItem* FindItem(const TItem* items, std::size_t count, int tag) {
  for (std::size_t i = 0; i < count; ++i)
    if (items[i].Caption && items[i].Tag == tag) return &items[i];
  return nullptr;
}

// Taking the table by reference lets N be deduced, so a longer table needs no count changed here.
// Each action holds its own copy of onClick and of the tag, so nothing refers to the loop variable
// or the argument after the return. With parent as the context object, the connections end when it
// is destroyed.
template <std::size_t N>
QMenu* MakeMenu(QWidget* parent, const TItem (&items)[N], std::function<void(int)> onClick) {
  auto* menu = new QMenu(parent);
  for (const TItem& item : items) {
    if (!item.Caption) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(Q8(item.Caption));
    a->setData(item.Tag);
    QObject::connect(a, &QAction::triggered, parent, [onClick, tag = item.Tag] { onClick(tag); });
  }
  return menu;
}

// The editor's text as the model holds it: lines joined with CR LF.
AnsiString EditorText(TTextEditorEx& editor) {
  AnsiString text;
  // The break goes before every line but the first, so "a" and "b" become "a", CR LF, "b" with
  // nothing after the last line.
  bool first = true;
  for (const AnsiString& line : SplitTextLines(editor.Lines().GetTextStr())) {
    if (!first) text += "\r\n";
    text += line;
    first = false;
  }
  return text;
}

}  // namespace

// FDir is set from the main window's current folder here, and both loading and saving use it. The
// widgets must all exist before FormShow runs at the end, and the size must be set before it,
// since FormShow centres the dialog by its width and height.
TFolderPropForm::TFolderPropForm(TTarvoVoskMainForm& main)
    : QDialog(&main), FMain(main), FDir(main.AppData->FolderDir()) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(520, 400);
  auto* layout = new QVBoxLayout(this);
  PC = new QTabWidget(this);
  layout->addWidget(PC);

  PM = new QMenu(this);
  QAction* cut = PM->addAction(Q8(u8"切り取り (&T)"));
  cut->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
  QAction* copy = PM->addAction(Q8(u8"コピー (&C)"));
  copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
  QAction* paste = PM->addAction(Q8(u8"貼り付け (&P)"));
  paste->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
  connect(cut, &QAction::triggered, this, [this] { Cut1Click(); });
  connect(copy, &QAction::triggered, this, [this] { Copy1Click(); });
  connect(paste, &QAction::triggered, this, [this] { Paste1Click(); });
  auto withMenu = [this](QWidget* w) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives the point in the widget's own coordinates, while popup wants screen
    // coordinates. The widget is not remembered: the menu's commands later act on the field that
    // has the focus.
    connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& p) { PM->popup(w->mapToGlobal(p)); });
  };

  // The menus are made before the pages, because menuButton copies the menu pointer into its click
  // handler. PM_ST1_MACRO serves three pages, so N4Click has to find out which one is showing.
  PM1 = MakeMenu(this, kExamples1, [this](int tag) { N1Click(tag); });
  PM2 = MakeMenu(this, kExamples2, [this](int tag) { Beack1Click(tag); });
  PM_ST1_MACRO = MakeMenu(this, kTemplateMacros, [this](int tag) { N4Click(tag); });
  PM_ST2_MACRO2 = MakeMenu(this, kReplyMacros, [this](int tag) { N18Click(tag); });

  auto page = [&](const char8_t* caption, int tag) {
    auto* w = new QWidget(PC);
    // N4Click reads this property back to choose the editor, so the tags must stay multiples of
    // 100 that match the index in Editors for the first three pages.
    w->setProperty("Tag", tag);
    withMenu(w);
    PC->addTab(w, Q8(caption));
    return w;
  };
  auto editor = [&](QWidget* parent, const char8_t* place) {
    auto* e = new TTextEditorEx(parent);
    // The lambda keeps the bare pointer place. That holds because the callers pass string
    // literals, which live as long as the program; a temporary text would dangle.
    e->OnLossyText = [this, place](const QString& text) { return tv::AgreeToInsert(this, text, Q8(place)); };
    e->SetFontName(tv::Sjis(u8"ＭＳ ゴシック"));
    e->SetWordWrap(false);
    e->WantReturns = true;
    e->WantTabs = true;
    e->SetUndoListMax(64);
    withMenu(e);
    return e;
  };
  auto menuButton = [this](QWidget* parent, const char8_t* caption, QMenu* menu) {
    auto* b = new QPushButton(Q8(caption), parent);
    // The menu opens where the mouse is, as the buttons always did.
    connect(b, &QPushButton::clicked, this, [menu] { menu->popup(QCursor::pos()); });
    return b;
  };
  const char8_t* captions[] = {u8"冒頭文", u8"返信", u8"署名", u8"拡張ﾍｯﾀﾞ"};
  // The index i ties three things together: the tab position, the page's Tag (i * 100) and the
  // place in Editors. FormShow and BTN_OKClick rely on the same order for the stored texts, so a
  // page put in between means changing all of them.
  for (int i = 0; i < 4; ++i) {
    QWidget* w = page(captions[i], i * 100);
    auto* l = new QVBoxLayout(w);
    Editors[static_cast<std::size_t>(i)] = editor(w, captions[i]);
    l->addWidget(Editors[static_cast<std::size_t>(i)], 1);
    auto* buttons = new QHBoxLayout;
    if (i == 0) {
      BTN_ST1_SAMPLE = menuButton(w, u8"設定例", PM1);
      BTN_ST1_MACRO = menuButton(w, u8"マクロ", PM_ST1_MACRO);
      buttons->addWidget(BTN_ST1_SAMPLE);
      buttons->addWidget(BTN_ST1_MACRO);
    } else if (i == 1) {
      Button2 = menuButton(w, u8"設定例", PM2);
      BTN_ST2_MACRO = menuButton(w, u8"マクロ", PM_ST1_MACRO);
      BTN_ST2_MACRO2 = menuButton(w, u8"マクロ２", PM_ST2_MACRO2);
      for (QPushButton* b : {Button2, BTN_ST2_MACRO, BTN_ST2_MACRO2}) buttons->addWidget(b);
    } else if (i == 2) {
      BTN_ST3_MACRO = menuButton(w, u8"マクロ", PM_ST1_MACRO);
      buttons->addWidget(BTN_ST3_MACRO);
    }
    buttons->addStretch(1);
    l->addLayout(buttons);
  }
  QWidget* address = page(u8"送信先", 400);
  auto* addressLayout = new QVBoxLayout(address);
  auto* to = new QGroupBox(Q8(u8"既定の送信先"), address);
  auto* toForm = new QFormLayout(to);
  Edit1 = new QLineEdit(to);
  Edit3 = new QLineEdit(to);
  Edit4 = new QLineEdit(to);
  toForm->addRow(Q8(u8"TO: (&T)"), Edit1);
  toForm->addRow(Q8(u8"CC: (&C)"), Edit3);
  toForm->addRow(Q8(u8"BCC: (&B)"), Edit4);
  auto* subject = new QGroupBox(Q8(u8"既定の件名"), address);
  auto* subjectLayout = new QVBoxLayout(subject);
  Edit2 = new QLineEdit(subject);
  subjectLayout->addWidget(Edit2);
  withMenu(Edit1);
  withMenu(Edit2);
  addressLayout->addWidget(to);
  addressLayout->addWidget(subject);
  addressLayout->addStretch(1);
  // The address page before this one has no editor, so this page has tab index 5 and Tag 500 but
  // its editor is Editors[4].
  QWidget* keywords = page(u8"キーワード", 500);
  auto* keywordLayout = new QVBoxLayout(keywords);
  Editors[4] = editor(keywords, u8"キーワード");
  // One entry per line: a click past a line's end puts the caret at the end, so typing there adds no
  // blanks the user never typed (a padded keyword never matches, a padded header line is a folded one).
  for (TTextEditorEx* list : {Editors[3], Editors[4]}) list->Caret().FreeCaret = false;
  keywordLayout->addWidget(Editors[4]);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  BTN_OK = new QPushButton(QStringLiteral("OK"), this);
  BTN_OK->setDefault(true);
  BTN_Cancel = new QPushButton(Q8(u8"キャンセル"), this);
  row->addWidget(BTN_OK);
  row->addWidget(BTN_Cancel);
  layout->addLayout(row);
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_Cancel, &QPushButton::clicked, this, [this] { BTN_CancelClick(); });
  FormShow();
}

void TFolderPropForm::FormShow() {
  const TFolderProperty p = LoadFolderProperty(FDir);
  // The order must be that of Editors, and the same list stands in BTN_OKClick. Swapping two
  // entries in one of them would save a text under another property.
  const AnsiString* texts[] = {&p.MesTemplate, &p.ResTemplate, &p.Signature, &p.XHeader, &p.KeyWord};
  // Each stored line followed by a line break, so that typing after the last one starts a new line.
  for (std::size_t i = 0; i < Editors.size(); ++i)
    Editors[i]->Lines().SetTextStr(texts[i]->empty() ? AnsiString() : *texts[i] + "\r\n");
  // The numbers do not follow the rows on the page: Edit2 is the subject, Edit3 is CC and Edit4 is
  // BCC.
  Edit1->setText(tv::ToQ(p.To));
  Edit3->setText(tv::ToQ(p.Cc));
  Edit4->setText(tv::ToQ(p.Bcc));
  Edit2->setText(tv::ToQ(p.Subject));
  setWindowTitle(Q8(u8"プロパティ [") + tv::ToQ(FMain.AppData->FolderCaption()) + "]");
  PC->setCurrentIndex(0);
  // Centred on the main window.
  move(FMain.geometry().center() - QPoint(width() / 2, height() / 2));
}

void TFolderPropForm::BTN_OKClick() {
  // The file is CP932: what it cannot keep as typed is named first, and No leaves the dialog open.
  WideString lost;
  // The losses of all five editors are put together, and the four line edits are added as typed,
  // so the user is asked in one call for the whole dialog, before anything is written.
  for (TTextEditorEx* e : Editors) lost += StandInsLost(e->ScreenStrings()->AllStandIns());
  QString typed;
  for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4}) typed += e->text();
  if (!tv::AgreeToStore(this, Q8(u8"プロパティ"), QString::fromStdU16String(lost), typed)) return;
  // The record starts out new and not from the loaded one. A property that gets no value here is
  // passed to SaveFolderProperty with its initial value, so a new field needs a line both here and
  // in FormShow.
  TFolderProperty p;
  AnsiString* texts[] = {&p.MesTemplate, &p.ResTemplate, &p.Signature, &p.XHeader, &p.KeyWord};
  for (std::size_t i = 0; i < Editors.size(); ++i) *texts[i] = EditorText(*Editors[i]);
  p.To = tv::FromQ(Edit1->text());
  p.Subject = tv::FromQ(Edit2->text());
  p.Cc = tv::FromQ(Edit3->text());
  p.Bcc = tv::FromQ(Edit4->text());
  if (!SaveFolderProperty(FDir, p)) {
    // Nothing was kept: the dialog stays, so the texts are not lost with it.
    tv::MessageBox(this, Q8(u8"ファイル ") + tv::ToQ(FolderPropertyFile(FDir)) + Q8(u8" に書き込めません"),
                   Q8(u8"TARVO☆VOSK"), tv::TMsgDlgType::mtError, tv::mbOK);
    return;
  }
  // Reached only after a successful save. The keywords are loaded before the refresh, so that the
  // body view is redrawn with the new ones.
  LoadFolderKeywords(*FMain.MailF, *FMain.AppData);
  FMain.BodyView->Refresh();
  accept();
}

void TFolderPropForm::BTN_CancelClick() { reject(); }

// The click on a menu button can take the focus away from the editor. Giving it back lets the user
// type on after the inserted text, and lets the clipboard commands find this editor again.
void TFolderPropForm::Insert(TTextEditorEx* editor, const AnsiString& text) {
  editor->SetSelTextBuf(text);
  editor->setFocus();
}

// The target is fixed, as the button for this menu is on the first page only. The table text is
// UTF-8 and is converted to CP932 for the editor.
void TFolderPropForm::N1Click(int tag) {
  if (const TItem* item = FindItem(kExamples1, std::size(kExamples1), tag)) Insert(Editors[0], tv::Sjis(item->Text));
}

// Goes to the reply page's editor, the one page with a button for these examples.
void TFolderPropForm::Beack1Click(int tag) {
  if (const TItem* item = FindItem(kExamples2, std::size(kExamples2), tag)) Insert(Editors[1], tv::Sjis(item->Text));
}

void TFolderPropForm::N4Click(int tag) {
  // The page's Tag plus the item's picks the editor: 0.., 100.., 200.. are the three template pages.
  const int sum = PC->currentWidget()->property("Tag").toInt() + tag;
  const int page = sum / 100;
  // Pages from Tag 300 on take no macros, and the address page's 4 would otherwise pick the
  // keyword editor.
  if (page > 2) return;
  if (const TItem* item = FindItem(kTemplateMacros, std::size(kTemplateMacros), sum % 100))
    Insert(Editors[static_cast<std::size_t>(page)], tv::Sjis(item->Text));
}

void TFolderPropForm::N18Click(int tag) {
  if (const TItem* item = FindItem(kReplyMacros, std::size(kReplyMacros), tag)) Insert(Editors[1], tv::Sjis(item->Text));
}

namespace {

// Calls one of the two functions for the field that has the focus and stops there; with the focus
// elsewhere nothing happens. Two callables are needed because the editors and the line edits share
// no clipboard method names.
template <class EditorFn, class LineFn>
void ForFocused(const std::array<TTextEditorEx*, 5>& editors, std::initializer_list<QLineEdit*> edits, EditorFn onEditor,
                LineFn onEdit) {
  for (TTextEditorEx* e : editors)
    if (e->hasFocus()) return onEditor(*e);
  for (QLineEdit* e : edits)
    if (e->hasFocus()) return onEdit(*e);
}

}  // namespace

// The three clipboard commands differ only in the calls they hand to ForFocused. A field added to
// the dialog must be added to the lists of all three.
void TFolderPropForm::Cut1Click() {
  ForFocused(Editors, {Edit1, Edit2, Edit3, Edit4}, [](TTextEditorEx& e) { e.CutToClipboard(); },
             [](QLineEdit& e) { e.cut(); });
}

void TFolderPropForm::Copy1Click() {
  ForFocused(Editors, {Edit1, Edit2, Edit3, Edit4}, [](TTextEditorEx& e) { e.CopyToClipboard(); },
             [](QLineEdit& e) { e.copy(); });
}

// The text goes into the focused field, even when the menu was opened over another part of the
// page.
void TFolderPropForm::Paste1Click() {
  ForFocused(Editors, {Edit1, Edit2, Edit3, Edit4}, [](TTextEditorEx& e) { e.PasteFromClipboard(); },
             [](QLineEdit& e) { e.paste(); });
}
