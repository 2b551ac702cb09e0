// The database selection dialog's widgets.
#include "desktop/qt/dbsel.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/logic/viewmodel.h"
#include "desktop/qt/qtext.h"

// Each hook captures `parent`, which becomes the owner of its box or picker.
UiHooks QtHooks(QWidget* parent) {
  UiHooks h;
  h.AskFolder = [parent](const std::string& base) -> std::optional<std::string> {
    const QString picked = QFileDialog::getExistingDirectory(parent, "Select Folder", PathToQ(base),
                                                             QFileDialog::ShowDirsOnly);
    // An empty result means the picker was cancelled, reported as nullopt.
    if (picked.isEmpty()) return std::nullopt;
    return PathFromQ(picked);
  };
  h.ShowInfo = [parent](const std::string& text) {
    QMessageBox::information(parent, kProgramName, ToDisplay(text), QMessageBox::Ok);
  };
  h.ShowError = [parent](const std::string& text) {
    QMessageBox::critical(parent, kProgramName, ToDisplay(text), QMessageBox::Ok);
  };
  // No is the default button; the result is true only for Yes.
  h.Ask = [parent](const std::string& question) {
    return QMessageBox::question(parent, kProgramName, ToDisplay(question), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  return h;
}

// hooks_ is declared before logic_, so it is fully built when logic_ receives it. These hooks show
// their boxes over the dialog, not over the main window.
TDatabaseSelectionDialogue::TDatabaseSelectionDialogue(QWidget* parent)
    : QDialog(parent), hooks_(QtHooks(this)), logic_(hooks_) {
  setObjectName("DatabaseSelectionDialogue");
  setWindowTitle("Database Selection");

  edit1_ = new QLineEdit(this);
  edit1_->setObjectName("Edit1");
  button1_ = new QPushButton("...", this);
  button1_->setObjectName("Button1");
  button1_->setMaximumWidth(32);
  list_ = new QListWidget(this);
  list_->setObjectName("DatabaseListBox");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  note_ = new QLabel(this);
  note_->setObjectName("NoteLabel");
  note_->setWordWrap(true);
  edit1_->setToolTip("The folder to look in; press Enter to look in a folder typed here");
  list_->setToolTip("The databases of the folder, then its subfolders in [brackets]: double-click or Enter opens one");
  button1_->setToolTip("Pick a folder");
  button2_ = new QPushButton("&Up Folder", this);
  button2_->setObjectName("Button2");
  bitBtn1_ = new QPushButton("&O.K.", this);
  bitBtn1_->setObjectName("BitBtn1");
  // As the default button, O.K. takes Enter, except in the folder box, where keyPressEvent
  // intercepts it.
  bitBtn1_->setDefault(true);
  bitBtn2_ = new QPushButton("Cancel", this);
  bitBtn2_->setObjectName("BitBtn2");

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(button2_);
  buttons->addWidget(bitBtn1_);
  buttons->addWidget(bitBtn2_);
  buttons->addStretch();
  auto* grid = new QGridLayout(this);
  grid->addWidget(edit1_, 0, 0);
  grid->addWidget(button1_, 0, 1);
  grid->addWidget(list_, 1, 0);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(note_, 2, 0, 1, 2);
  list_->setMinimumSize(300, 200);
  grid->setSizeConstraint(QLayout::SetFixedSize);  // a fixed border

  connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(bitBtn1_, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(bitBtn2_, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  // A double-click works like O.K. and runs Choose on the clicked row, which ControlsToState reads
  // as the current one.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { BitBtn1Click(); });

  // Fills the controls from the initial state before the first showing.
  StateToControls();
}

// Same order as the main window's Handle, but it never closes the dialog itself. BitBtn1Click and
// BitBtn2Click check CloseRequested afterwards.
template <typename F>
void TDatabaseSelectionDialogue::Handle(F&& op) {
  Guarded(hooks_, [&] {
    ControlsToState();
    state_.CloseRequested = false;
    // The controls show what the handler did, also when it ends with an error
    // (the entries found before it stay in the list).
    struct Sync {
      TDatabaseSelectionDialogue* d;
      ~Sync() { d->StateToControls(); }
    } sync{this};
    op();
  });
}

void TDatabaseSelectionDialogue::SetStartFolder(const std::string& folder) {
  Handle([&] { logic_.SetStartFolder(state_, folder); });
}

void TDatabaseSelectionDialogue::Scan() {
  Handle([&] { logic_.Scan(state_); });
}

void TDatabaseSelectionDialogue::Button1Click() {
  Handle([&] { logic_.PickFolder(state_); });
}

void TDatabaseSelectionDialogue::Edit1Enter() {
  Handle([&] { logic_.EnterFolder(state_); });
}

void TDatabaseSelectionDialogue::Button2Click() {
  Handle([&] { logic_.UpFolder(state_); });
}

void TDatabaseSelectionDialogue::BitBtn1Click() {
  Handle([&] { logic_.Choose(state_); });
  // The dialog stays open unless Choose asked to close; exec then returns Accepted.
  if (state_.CloseRequested) accept();
}

void TDatabaseSelectionDialogue::BitBtn2Click() {
  Handle([&] { logic_.Cancel(state_); });
  // reject makes exec return Rejected; the results keep whatever Cancel left in the state.
  if (state_.CloseRequested) reject();
}

void TDatabaseSelectionDialogue::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Every showing starts with a scan of the folder box. It runs once per
  // showing, not on every activation: an error box closing re-activates the
  // dialog and would start the same failing scan again.
  // Each showing starts afresh: no note, no choice, the focus on the list.
  QMetaObject::invokeMethod(this, [this] { Handle([&] { logic_.Opened(state_); }); }, Qt::QueuedConnection);
}

void TDatabaseSelectionDialogue::keyPressEvent(QKeyEvent* event) {
  // Enter in the folder box looks in that folder instead of pressing "O.K.".
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && edit1_->hasFocus()) {
    Edit1Enter();
    event->accept();
    return;
  }
  // All other keys, and Enter elsewhere, get QDialog's usual handling.
  QDialog::keyPressEvent(event);
}

void TDatabaseSelectionDialogue::ControlsToState() {
  state_.FolderText = PathFromQ(edit1_->text());
  const int row = list_->currentRow();
  const QListWidgetItem* item = list_->currentItem();
  // A current row that is not selected, as after clearSelection, counts as no selection (-1).
  state_.SelectedIndex = (item != nullptr && item->isSelected()) ? row : -1;
}

void TDatabaseSelectionDialogue::StateToControls() {
  try {
    edit1_->setText(PathToQ(state_.FolderText));
    note_->setText(ToDisplay(state_.Note));
    // The list is rebuilt only when its texts differ from ListItems, which keeps the user's scroll
    // position.
    bool same = list_->count() == static_cast<int>(state_.ListItems.size());
    for (int i = 0; same && i < list_->count(); ++i)
      same = list_->item(i)->text() == QString::fromStdString(state_.ListItems[static_cast<size_t>(i)]);
    if (!same) {
      list_->clear();
      for (const std::string& text : state_.ListItems) list_->addItem(QString::fromStdString(text));
    }
    // An index outside the list clears the selection instead of moving the current row.
    if (state_.SelectedIndex >= 0 && state_.SelectedIndex < list_->count())
      list_->setCurrentRow(state_.SelectedIndex);
    else
      list_->clearSelection();
    // FocusList is a one-shot request and is cleared once served.
    if (state_.FocusList) {
      state_.FocusList = false;
      list_->setFocus();
    }
  } catch (...) {
    // Filling the controls only fails when memory runs out; the state stays right.
  }
}
