#include "browse/folder_dialog.h"

#include <dirent.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "core/folder_listing.h"
#include "core/files.h"
#include "core/paths.h"

namespace pixlette {
namespace {

constexpr int kPathRole = Qt::UserRole;        // the folder's path, as its bytes
constexpr int kListedRole = Qt::UserRole + 1;  // its sub-folders have been looked for

std::string PathOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, kPathRole).toByteArray().toStdString() : std::string();
}

QTreeWidgetItem* MakeNode(const std::string& path, const QString& shown) {
  auto* item = new QTreeWidgetItem(QStringList{shown});
  item->setData(0, kPathRole, QByteArray::fromStdString(path));
  // Whether it holds folders is found out when it is first opened.
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

// The sub-folders of a folder that are not hidden, sorted; false when the
// folder cannot be read.
bool ListSubFolders(const std::string& folder, std::vector<std::string>& names) {
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    const bool folder_entry =
        entry->d_type == DT_DIR || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                    IsFolder(JoinPath(folder, name)));
    if (folder_entry) names.push_back(name);
  }
  // As the file lists sort names.
  std::sort(names.begin(), names.end(), NameLess);
  return true;
}

}  // namespace

FolderChooserWindow::FolderChooserWindow(QWidget* owner, const std::string& caption,
                                         const std::string& root, TFolderDialogListedFlags flags)
    : QDialog(owner), flags_(flags) {
  // The owner's face, with its fallback for the emoji of folder names.
  if (owner) setFont(owner->font());
  setWindowTitle(QString::fromUtf8("フォルダの参照"));
  caption_ = new QLabel(QString::fromUtf8(caption), this);
  caption_->setWordWrap(true);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setVisible(flags.Contains(lfStatusText));
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setUniformRowHeights(true);
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setDefault(true);
  // Enter in the tree confirms; Enter on a focused button presses that one.
  auto* cancel = new QPushButton(QString::fromUtf8("キャンセル"), this);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(caption_);
  layout->addWidget(status_);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);
  resize(340, 420);

  tree_->addTopLevelItem(MakeNode(root, QString::fromUtf8(root)));
  connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    Populate(item);
    if (item->childCount() == 0) item->setExpanded(false);
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { OnCurrentChanged(); });
  connect(ok_, &QPushButton::clicked, this, &FolderChooserWindow::Confirm);
  connect(cancel, &QPushButton::clicked, this, &FolderChooserWindow::Cancel);
  ok_->setEnabled(CanConfirm());
  tree_->setFocus();
}

FolderChooserWindow::~FolderChooserWindow() {
  // The tree is destroyed after this window's own parts: let it call nothing.
  disconnect(tree_, nullptr, this, nullptr);
}

void FolderChooserWindow::Populate(QTreeWidgetItem* item) {
  if (item->data(0, kListedRole).toBool()) return;
  item->setData(0, kListedRole, true);
  const std::string folder = PathOf(item);
  std::vector<std::string> names;
  if (!ListSubFolders(folder, names)) {
    // Shown, so that the user sees it is there, but it cannot be opened.
    item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
  }
  for (const std::string& name : names) {
    item->addChild(MakeNode(JoinPath(folder, name), QString::fromUtf8(name)));
  }
  if (names.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

QTreeWidgetItem* FolderChooserWindow::ChildNamed(QTreeWidgetItem* item, const std::string& name) {
  Populate(item);
  const std::string path = JoinPath(PathOf(item), name);
  for (int i = 0; i < item->childCount(); ++i) {
    if (PathOf(item->child(i)) == path) return item->child(i);
  }
  return nullptr;
}

bool FolderChooserWindow::SelectPath(const std::string& path) {
  QTreeWidgetItem* item = tree_->topLevelItem(0);
  const std::string root = PathOf(item);
  const std::string target = LexicallyAbsolute(path);
  bool found = target == root;
  const bool below_root = root == "/" || target.compare(0, root.size() + 1, root + "/") == 0;
  if (!found && below_root) {
    size_t begin = root == "/" ? 1 : root.size() + 1;
    found = true;
    while (begin < target.size()) {
      size_t end = target.find('/', begin);
      if (end == std::string::npos) end = target.size();
      QTreeWidgetItem* child = ChildNamed(item, target.substr(begin, end - begin));
      if (!child) {
        found = false;
        break;
      }
      item->setExpanded(true);
      item = child;
      begin = end + 1;
    }
  }
  tree_->setCurrentItem(item);
  ScrollTo(item);
  return found;
}

std::string FolderChooserWindow::CurrentPath() const { return PathOf(tree_->currentItem()); }

bool FolderChooserWindow::CanConfirm() const {
  const std::string path = CurrentPath();
  if (path.empty()) return false;
  // Neither computers nor printers are in this tree.
  if (flags_.Contains(lfBrowseForComputer) || flags_.Contains(lfBrowseForPrinter)) return false;
  return !flags_.Contains(lfReturnOnlyFSDirs) || IsFolder(path);
}

void FolderChooserWindow::Confirm() {
  if (CanConfirm()) accept();
}

void FolderChooserWindow::Cancel() { reject(); }

void FolderChooserWindow::SetStatusLine(const std::string& text) {
  status_->setText(QString::fromUtf8(text));
}

void FolderChooserWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only now does the tree know its height, so the start folder can be centred.
  if (QTreeWidgetItem* item = tree_->currentItem()) ScrollTo(item);
}

void FolderChooserWindow::ScrollTo(QTreeWidgetItem* item) {
  tree_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
  // Qt would scroll sideways to the end of the item's name, hiding the
  // folders' arrows and the start of the names. Keep the tree's left edge in
  // view while the item's arrow and name fit beside it; a folder deeper than
  // that is shown from its arrow on, so that its name is in sight.
  QScrollBar* sideways = tree_->horizontalScrollBar();
  sideways->setValue(sideways->minimum());
  const QRect shown = tree_->visualItemRect(item);  // the name, after its indentation
  const int name_width = tree_->fontMetrics().horizontalAdvance(item->text(0));
  const int needed = shown.left() + std::min(name_width, tree_->viewport()->width() / 2);
  if (needed > tree_->viewport()->width()) {
    sideways->setValue(std::min(sideways->maximum(), shown.left() - tree_->indentation()));
  }
}

void FolderChooserWindow::OnCurrentChanged() {
  ok_->setEnabled(CanConfirm());
  if (on_selection_changed) on_selection_changed();
}

namespace {

// A text longer than one character loses one trailing "/", so "/photos/" is
// kept as "/photos" and "/" stays "/". No UTF-8 or Shift-JIS character holds
// the byte of "/" inside it, so the last byte decides.
std::string WithoutTrailingSlash(const std::string& text) {
  return text.size() > 1 && text.back() == '/' ? text.substr(0, text.size() - 1) : text;
}

class ModalRun : public FolderChooserRunner {
 public:
  void Run(FolderChooserWindow& window) override { window.exec(); }
};

}  // namespace

void TFolderDialog::SetRootDir(const std::string& text) { root_dir_ = WithoutTrailingSlash(text); }

void TFolderDialog::SetStartDir(const std::string& text) {
  start_dir_ = WithoutTrailingSlash(text);
}

uint32_t TFolderDialog::ListedFlagsToFlags() const {
  uint32_t flags = 0;
  for (int f = lfBrowseForComputer; f <= lfStatusText; ++f) {
    if (listed_flags_.Contains(static_cast<TFolderDialogListedFlag>(f))) {
      flags |= kBrowseFlagValues[f];
    }
  }
  return flags;
}

void TFolderDialog::SetStatusText(const std::string& text) {
  if (showing_ && listed_flags_.Contains(lfStatusText) && window_) window_->SetStatusLine(text);
  status_text_ = text;
}

std::string TFolderDialog::TreeRoot() const {
  if (root_dir_.empty()) return "/";
  const std::string root = LexicallyAbsolute(root_dir_);
  return IsFolder(root) ? root : "/";
}

bool TFolderDialog::Execute() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) throw TFolderDialogException();

  FolderChooserWindow window(owner_, Caption, TreeRoot(), listed_flags_);
  window.on_selection_changed = [this, &window] {
    if (!showing_) return;
    selected_dir_ = window.CurrentPath();
    if (OnSelectionChange) OnSelectionChange(*this);
  };
  if (!start_dir_.empty()) window.SelectPath(start_dir_);
  if (OnShow) OnShow(*this);
  showing_ = true;
  window_ = &window;

  // Whatever ends the run, the chooser is no longer showing afterwards.
  struct Closing {
    TFolderDialog& dialog;
    ~Closing() {
      dialog.showing_ = false;
      dialog.window_ = nullptr;
    }
  };
  bool chosen = false;
  {
    Closing closing{*this};
    ModalRun modal;
    (runner_ ? *runner_ : static_cast<FolderChooserRunner&>(modal)).Run(window);
    chosen = window.result() == QDialog::Accepted && !window.CurrentPath().empty();
    selected_dir_ = chosen ? window.CurrentPath() : std::string();
  }
  if (OnClose) OnClose(*this);
  return chosen;
}

}  // namespace pixlette
