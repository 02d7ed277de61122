#include "app/unit1.h"

#include <QActionGroup>
#include <QApplication>
#include <QFont>
#include <QLayout>
#include <QValidator>
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "app/group_box.h"
#include "app/key_rules.h"
#include "app/window_placement.h"
#include "core/errors.h"
#include "core/paths.h"
#include "settings/ini_file.h"
#include "thumbnail/geometry.h"

namespace pixlette {
namespace {

constexpr int kClientWidth = 647;
constexpr int kClientHeight = 423;

// Limits what the user types to three characters, as the size fields allow;
// a longer text put in by the program stays, and may be shortened.
class TypedLengthValidator : public QValidator {
 public:
  TypedLengthValidator(QLineEdit* field, int max_length)
      : QValidator(field), shown_length_(field->text().size()), max_length_(max_length) {
    // The edit asks about a typed text before it shows it, so the length
    // shown is followed here, whoever changes the text.
    connect(field, &QLineEdit::textChanged, this,
            [this](const QString& text) { shown_length_ = text.size(); });
  }
  State validate(QString& input, int&) const override {
    const bool grows = input.size() > shown_length_;
    return grows && input.size() > max_length_ ? Invalid : Acceptable;
  }

 private:
  qsizetype shown_length_;
  int max_length_;
};

// A text of this file (UTF-8) as Qt holds it.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

template <class Widget>
Widget* Place(Widget* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

QLineEdit* MakeEdit(QWidget* parent, const char* text, int left, int top, int width) {
  auto* edit = Place(new QLineEdit(Text(text), parent), left, top, width, 20);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int left, int top, int width,
                        int height) {
  auto* button = Place(new QPushButton(Text(caption), parent), left, top, width, height);
  // Enter presses the button that has the focus, as Space does. The window
  // has no default button, so Enter and Escape in a field press nothing.
  button->setAutoDefault(true);
  button->setDefault(false);
  return button;
}

// The design's face was narrower than this one: a text wider than its
// label's place is condensed just enough to fit, so that the label keeps its
// place and its width and does not run into the field to its right. (Tighter
// letter spacing instead runs "t" and ":" together.)
void FitText(QLabel* label) {
  QFont font = label->font();
  const auto advance = [&] { return QFontMetrics(font).horizontalAdvance(label->text()); };
  for (int stretch = 99; advance() > label->width() && stretch >= 70; --stretch) {
    font.setStretch(stretch);
  }
  label->setFont(font);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, int width) {
  auto* label = Place(new QLabel(text, parent), left, top, width, 12);
  FitText(label);
  return label;
}

QGroupBox* MakeGroup(QWidget* parent, const char* title, int left, int top, int width, int height) {
  return Place(new TGroupBox(Text(title), parent), left, top, width, height);
}

}  // namespace

TForm1::TForm1(MessageBoxes& boxes, std::vector<std::string> arguments, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      boxes_(boxes),
      arguments_(std::move(arguments)) {
  CreateControls();
  ConnectHandlers();
  qApp->installEventFilter(new AccessKeyFilter(this));
  AcceptDrops();
  FormCreate();
  Form2 = new TForm2(this);
}

void TForm1::CreateControls() {
  setWindowTitle(Text("Pixlette"));
  QFont font;
  // Emoji, in folder names above all, are taken from a colour face where the
  // Japanese one has none.
  font.setFamilies({Text("IPAPGothic"), Text("Noto Color Emoji")});
  font.setPixelSize(12);
  setFont(font);

  auto* client = new QWidget(this);
  client->setFixedSize(kClientWidth, kClientHeight);
  client->setAutoFillBackground(true);
  client->setBackgroundRole(QPalette::Button);
  setCentralWidget(client);

  // Creation order: where siblings overlap, a later control lies above.
  // The "S" of the label is its access key, shown underlined, but no control
  // is tied to it. The face's underline lies a row below its 12 pixels, so the
  // label takes two rows more and keeps its text at the top.
  Label2 = Place(new QLabel(Text("設定(<u>S</u>)"), client), 8, 2, 39, 14);
  Label2->setTextFormat(Qt::RichText);
  Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  GroupBox3 = MakeGroup(client, "サムネール", 240, 304, 401, 49);
  Label1 = MakeLabel(GroupBox3, Text("Width:"), 248, 19, 30);
  Label3 = MakeLabel(GroupBox3, Text("Height:"), 320, 19, 35);
  Label4 = MakeLabel(GroupBox3, Text("+Filename+.jpg"), 56, 19, 90);
  QFont bold = font;
  bold.setBold(true);
  Label4->setFont(bold);
  FitText(Label4);
  Label5 = MakeLabel(GroupBox3, Text("Quality"), 160, 19, 36);

  GroupBox2 = MakeGroup(client, "作成先", 8, 224, 225, 169);
  GroupBox1 = MakeGroup(client, "オリジナル画像", 8, 24, 225, 193);

  lstOrgFile = Place(new TFileListBox(FileList::Selection::kExtended, client), 16, 88, 209, 121);
  lstNailFile = Place(new TFileListBox(FileList::Selection::kSingle, client), 16, 264, 209, 121);
  txtOrgDir = MakeEdit(client, "/", 16, 64, 169);

  cmbSetting = Place(new QComboBox(client), 56, 0, 177, 20);
  cmbSetting->setEditable(true);
  cmbSetting->setInsertPolicy(QComboBox::NoInsert);
  cmbSetting->setCompleter(nullptr);
  // Only a pick from the list and a keystroke change the set name. Qt itself
  // would also "activate" the item whose text the field holds when the field
  // loses the focus or takes Enter, which here would load that set.
  QObject::disconnect(cmbSetting->lineEdit(), &QLineEdit::editingFinished, cmbSetting, nullptr);
  QObject::disconnect(cmbSetting->lineEdit(), &QLineEdit::returnPressed, cmbSetting, nullptr);
  cmbSetting->setEditText(Text(kDefaultSetName));

  txtNailDir = MakeEdit(client, "/", 16, 240, 169);
  txtBefore = MakeEdit(client, "tny", 248, 320, 40);
  btnAllFile = MakeButton(client, "すべて選択", 16, 40, 81, 20);
  btnOrgDir = MakeButton(client, "参照", 192, 64, 33, 20);
  btnNailDir = MakeButton(client, "参照", 192, 240, 33, 20);
  txtSizeY = MakeEdit(client, "128", 600, 320, 33);
  txtSizeY->setValidator(new TypedLengthValidator(txtSizeY, 3));
  btnEnd = MakeButton(client, "終了", 544, 376, 97, 25);
  btnCreateNail = MakeButton(client, "ネール作成", 432, 376, 105, 25);

  StatusBar1 = Place(new QStatusBar(client), 0, 406, kClientWidth, 17);
  StatusBar1->setSizeGripEnabled(false);

  // The 1-pixel lowered bevel is painted inside the panel's 400 x 300, and
  // imgPrev is placed in the panel's own coordinates, (0, 0) at its outer
  // top-left corner: the bevel does not shift the picture, and a picture
  // that reaches the edge (400 x 300) covers it.
  Panel1 = Place(new QFrame(client), 240, 0, 400, 300);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Panel1->setAutoFillBackground(true);
  Panel1->setBackgroundRole(QPalette::Dark);
  imgPrev = Place(new QLabel(Panel1), 0, 0, 185, 137);
  imgPrev->setScaledContents(true);

  txtSizeX = MakeEdit(client, "128", 520, 320, 33);
  txtSizeX->setValidator(new TypedLengthValidator(txtSizeX, 3));
  SpnQuality = Place(new TCSpinEdit(client), 440, 320, 41, 21);
  SpnQuality->SetValue(80);

  MainMenu1 = menuBar();
  File1 = MainMenu1->addMenu(Text("ﾌｧｲﾙ(&F)"));
  Exit1 = File1->addAction(Text("終了(&X)"));
  // In the half-width katakana of its two neighbours.
  Option1 = MainMenu1->addMenu(Text("オプション(&O)"));
  Smooth1 = Option1->addAction(Text("なめらかに縮小(&M)"));
  AutoOrient1 = Option1->addAction(Text("撮影時の向きに回転(&U)"));
  Crop1 = Option1->addAction(Text("枠いっぱいに切り抜く(&C)"));
  Option1->addSeparator();
  AllFormats1 = Option1->addAction(Text("すべての画像形式(&E)"));
  Option1->addSeparator();
  // One item of each submenu is checked; JPEG without metadata at first.
  const auto choice = [](QMenu* menu, std::initializer_list<QAction**> items,
                         std::initializer_list<const char*> captions) {
    auto* group = new QActionGroup(menu);
    auto caption = captions.begin();
    for (QAction** item : items) {
      *item = menu->addAction(Text(*caption++));
      (*item)->setCheckable(true);
      group->addAction(*item);
    }
    (**items.begin())->setChecked(true);
  };
  Format1 = Option1->addMenu(Text("出力形式(&F)"));
  choice(Format1, {&FormatJpeg1, &FormatWebp1, &FormatAvif1},
         {"JPEG (.jpg)(&J)", "WebP (.webp)(&W)", "AVIF (.avif)(&A)"});
  Metadata1 = Option1->addMenu(Text("メタデータ(&D)"));
  choice(Metadata1, {&MetadataNone1, &MetadataKeep1, &MetadataPublic1},
         {"付けない(&N)", "すべて残す(位置情報も)(&K)", "公開してよいものだけ残す(&P)"});
  Option1->addSeparator();
  SkipErrors1 = Option1->addAction(Text("エラーのファイルを飛ばす(&S)"));
  for (QAction* item : {Smooth1, AutoOrient1, Crop1, AllFormats1, SkipErrors1}) {
    item->setCheckable(true);
  }
  Help1 = MainMenu1->addMenu(Text("ﾍﾙﾌﾟ(&H)"));
  Help2 = Help1->addAction(Text("ヘルプ(&H)"));
  About1 = Help1->addAction(Text("バージョン情報(&A)"));

  // Keyboard focus order.
  QWidget* order[] = {cmbSetting, btnAllFile, txtOrgDir,     btnOrgDir, lstOrgFile,
                      txtNailDir, btnNailDir, lstNailFile,   txtBefore, SpnQuality,
                      txtSizeX,   txtSizeY,   btnCreateNail, btnEnd};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  Panel1->setFocusPolicy(Qt::NoFocus);
  StatusBar1->setFocusPolicy(Qt::NoFocus);

  // A fixed size: the client area never changes.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

template <class Sender, class Signal>
void TForm1::Bind(Sender* sender, Signal signal, void (TForm1::*handler)()) {
  connect(sender, signal, this, [this, handler] { Guarded(handler); });
}

void TForm1::ConnectHandlers() {
  // The combo box changes on a pick from its list and on every keystroke.
  // A pick loads the picked set; a keystroke leaves no item selected, so it
  // loads the default set (Qt itself keeps the old index after typing).
  connect(cmbSetting, &QComboBox::activated, this, [this](int index) { setting_item_ = index; });
  connect(cmbSetting->lineEdit(), &QLineEdit::textEdited, this, [this] { setting_item_ = -1; });
  Bind(cmbSetting, &QComboBox::textActivated, &TForm1::cmbSettingChange);
  Bind(cmbSetting->lineEdit(), &QLineEdit::textEdited, &TForm1::cmbSettingChange);
  Bind(btnAllFile, &QPushButton::clicked, &TForm1::btnAllFileClick);
  Bind(txtOrgDir, &QLineEdit::textChanged, &TForm1::txtOrgDirChange);
  Bind(btnOrgDir, &QPushButton::clicked, &TForm1::btnOrgDirClick);
  Bind(lstOrgFile, &TFileListBox::OnClick, &TForm1::lstOrgFileChange);
  Bind(txtNailDir, &QLineEdit::textChanged, &TForm1::txtNailDirChange);
  Bind(btnNailDir, &QPushButton::clicked, &TForm1::btnNailDirClick);
  Bind(lstNailFile, &TFileListBox::OnClick, &TForm1::lstNailFileChange);
  Bind(txtSizeX, &QLineEdit::textChanged, &TForm1::txtSizeXChange);
  Bind(txtSizeY, &QLineEdit::textChanged, &TForm1::txtSizeYChange);
  Bind(btnCreateNail, &QPushButton::clicked, &TForm1::btnCreateNailClick);
  Bind(btnEnd, &QPushButton::clicked, &TForm1::btnEndClick);
  Bind(Exit1, &QAction::triggered, &TForm1::Exit1Click);
  Bind(Help2, &QAction::triggered, &TForm1::Help2Click);
  Bind(About1, &QAction::triggered, &TForm1::About1Click);
  // The user's checks only: a settings set checks the items without a redraw.
  Bind(Smooth1, &QAction::triggered, &TForm1::Smooth1Click);
  Bind(AutoOrient1, &QAction::triggered, &TForm1::AutoOrient1Click);
  Bind(Crop1, &QAction::triggered, &TForm1::Crop1Click);
  Bind(AllFormats1, &QAction::triggered, &TForm1::AllFormats1Click);
  for (QAction* item : {FormatJpeg1, FormatWebp1, FormatAvif1}) {
    Bind(item, &QAction::triggered, &TForm1::Format1Click);
  }

  for (TFileListBox* list : {lstOrgFile, lstNailFile}) {
    list->on_read_error = [this](std::exception_ptr e) { boxes_.ShowError(ErrorBoxText(e)); };
  }
}

void TForm1::Guarded(void (TForm1::*handler)()) {
  if (!creating_) {
    RunGuarded(boxes_, [&] { (this->*handler)(); });
    return;
  }
  // During FormCreate a failure ends FormCreate: keep it for Assign to raise.
  try {
    (this->*handler)();
  } catch (...) {
    if (!pending_) pending_ = std::current_exception();
  }
}

void TForm1::Assign(QLineEdit* field, const std::string& text) {
  field->setText(QString::fromUtf8(text));
  if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
}

void TForm1::CentreOnDesktop() { CentreOnScreen(this); }

// Start-up, while the window is still hidden. A failure ends it; the window
// then opens with the values set so far.
void TForm1::FormCreate() {
  creating_ = true;
  try {
    ProgramDir = ProgramDirOf(arguments_.empty() ? std::string() : arguments_[0]);
    IniFileName = SettingsFilePath(ProgramDir);
    // The settings sets are listed and the last-used one loaded before the
    // command line's folders, so that those win over the saved ones.
    ListSettingsSets();
    LoadSettingsSet();
    // A file argument opens its folder, the file to be selected; a folder
    // argument is the originals folder, and a second one the destination.
    const bool files = TakeFileArguments();
    if (!files && arguments_.size() > 1 && !arguments_[1].empty()) {
      Assign(txtOrgDir, arguments_[1]);
    }
    if (arguments_.size() > 2 && !arguments_[2].empty() &&
        !(files && IsRegularFile(LexicallyAbsolute(arguments_[2], StartFolder())))) {
      Assign(txtNailDir, arguments_[2]);
    }
  } catch (...) {
    creating_ = false;
    pending_ = nullptr;
    boxes_.ShowError(ErrorBoxText(std::current_exception()));
  }
  creating_ = false;
}

void TForm1::btnAllFileClick() { lstOrgFile->SelectAll(); }

// The destination follows the originals' folder until the user changes it.
void TForm1::txtOrgDirChange() {
  lstOrgFile->ChangePath(txtOrgDir->text().toStdString());
  Assign(txtNailDir, txtOrgDir->text().toStdString());
}

void TForm1::txtNailDirChange() { lstNailFile->ChangePath(txtNailDir->text().toStdString()); }

void TForm1::txtSizeXChange() { CheckSizeField(txtSizeX, CheckSizeX); }

void TForm1::txtSizeYChange() { CheckSizeField(txtSizeY, CheckSizeY); }

// A value out of range is told, then replaced by the bound; putting that in
// runs the handler once more, and the bound passes.
void TForm1::CheckSizeField(QLineEdit* field,
                            std::optional<SizeFieldReset> (*check)(const std::string&)) {
  if (const auto reset = check(field->text().toStdString())) {
    boxes_.ShowInfo(reset->notice);
    Assign(field, reset->reset_text);
  }
}

void TForm1::Smooth1Click() { RedrawPreview(); }

void TForm1::AutoOrient1Click() { RedrawPreview(); }

void TForm1::Crop1Click() { RedrawPreview(); }

// The originals list follows the item; a preview of a file it no longer
// lists is hidden.
void TForm1::AllFormats1Click() {
  lstOrgFile->SetMask(OriginalsMask(AllFormats1->isChecked()));
  RedrawPreview();
}

void TForm1::Format1Click() { ShowFormat(CheckedFormat()); }

std::vector<std::pair<QAction*, const OutputFormat*>> TForm1::FormatItems() const {
  return {{FormatJpeg1, &kJpegOutput},
          {FormatWebp1, FindOutputFormat("webp")},
          {FormatAvif1, FindOutputFormat("avif")}};
}

const OutputFormat& TForm1::CheckedFormat() const {
  for (const auto& [item, format] : FormatItems()) {
    if (item->isChecked()) return *format;
  }
  return kJpegOutput;
}

MetadataPolicy TForm1::CheckedMetadata() const {
  return MetadataKeep1->isChecked()     ? MetadataPolicy::kKeep
         : MetadataPublic1->isChecked() ? MetadataPolicy::kPublic
                                        : MetadataPolicy::kNone;
}

// The destination list shows the JPEG thumbnails it always showed, and those
// of the format chosen ("*.JPG;*.WEBP"). A mask the user typed there is
// replaced.
void TForm1::ShowFormat(const OutputFormat& format) {
  // Condensed afresh for the new text, from the face as it was made.
  QFont font = Label4->font();
  font.setStretch(QFont::AnyStretch);
  Label4->setFont(font);
  Label4->setText(Text((std::string("+Filename+.") + format.extension).c_str()));
  FitText(Label4);
  std::string mask = "*.JPG";
  if (&format != &kJpegOutput) mask += ";*." + QString(format.extension).toUpper().toStdString();
  lstNailFile->SetMask(mask);
}

SetOptions TForm1::CheckedOptions() const {
  SetOptions options{Smooth1->isChecked(), AutoOrient1->isChecked(), Crop1->isChecked(),
                     AllFormats1->isChecked()};
  options.skip_errors = SkipErrors1->isChecked();
  options.format = &CheckedFormat();
  options.metadata = CheckedMetadata();
  return options;
}

DrawOptions TForm1::CheckedDrawing() const {
  DrawOptions draw;
  if (Smooth1->isChecked()) draw.SetSmooth();
  draw.crop = Crop1->isChecked();
  return draw;
}

// A mask the user typed stays while the fourth item, and the format, keep
// their state.
void TForm1::CheckOptions(const SetOptions& options) {
  Smooth1->setChecked(options.smooth);
  AutoOrient1->setChecked(options.auto_orient);
  Crop1->setChecked(options.crop);
  SkipErrors1->setChecked(options.skip_errors);
  (options.metadata == MetadataPolicy::kKeep     ? MetadataKeep1
   : options.metadata == MetadataPolicy::kPublic ? MetadataPublic1
                                                 : MetadataNone1)
      ->setChecked(true);
  if (&CheckedFormat() != options.format) {
    for (const auto& [item, format] : FormatItems()) {
      if (format == options.format) item->setChecked(true);
    }
    ShowFormat(CheckedFormat());
  }
  if (AllFormats1->isChecked() == options.every_format) return;
  AllFormats1->setChecked(options.every_format);
  lstOrgFile->SetMask(OriginalsMask(options.every_format));
}

// During a batch the button stops it; the window stays.
void TForm1::btnEndClick() {
  if (batch_running_) {
    StopBatch();
    return;
  }
  close();
}

void TForm1::Exit1Click() { close(); }

}  // namespace pixlette
