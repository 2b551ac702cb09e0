// The main window's widgets.
#include "mainwindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "aboutbox.h"
#include "dbsel.h"
#include "environment.h"
#include "qtext.h"

namespace {

// Runs in TForm1's initializer list, so logic_ is built with the folder already resolved. An empty
// argument takes Environment.ProgramPath after InitEnvironment(0).
std::string ProgramFolder(const std::string& given) {
  if (!given.empty()) return given;
  InitEnvironment(0);
  return Environment.ProgramPath;
}

QPushButton* MakeButton(const char* caption, const char* name, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  return b;
}

QCheckBox* MakeCheckBox(const char* caption, const char* name, QWidget* parent) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

// A group box of option buttons with ids 0, 1, ... in the given order.
QGroupBox* MakeRadioGroup(const char* caption, const char* name, std::initializer_list<const char*> items,
                          bool twoColumns, QButtonGroup*& buttons, QWidget* parent) {
  // The QButtonGroup is a child of the box, so Qt deletes it with the box. Each button's id is its
  // position in `items`; ControlsToState reads that id as DateIndex or NullIndex.
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  buttons = new QButtonGroup(box);
  // twoColumns lays the buttons out in one row; otherwise they stack in a column.
  QBoxLayout* layout = twoColumns ? static_cast<QBoxLayout*>(new QHBoxLayout(box))
                                  : static_cast<QBoxLayout*>(new QVBoxLayout(box));
  int id = 0;
  for (const char* item : items) {
    auto* radio = new QRadioButton(item, box);
    buttons->addButton(radio, id++);
    layout->addWidget(radio);
  }
  // The first button starts checked, so checkedId() gives 0 rather than -1 before the user picks
  // one.
  buttons->button(0)->setChecked(true);
  return box;
}

QLabel* MakeLabel(const char* caption, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

// The dialog and the about box are children of the window, so Qt deletes them with it.
TForm1::TForm1(const std::string& programPath, QWidget* parent)
    : QWidget(parent), logic_(ProgramFolder(programPath)) {
  setObjectName("Form1");
  BuildControls();
  dialogue_ = new TDatabaseSelectionDialogue(this);
  about_ = new TBtnBottomDlg(this);

  // The hooks and the dialog callback are set before Create runs, so anything Create triggers
  // already reaches the real message boxes.
  logic_.Hooks = QtHooks(this);
  // The results are read from the dialog whatever exec returns, whether O.K. or Cancel closed it.
  logic_.ChooseDatabase = [this](const std::string& startFolder) {
    dialogue_->SetStartFolder(startFolder);
    dialogue_->exec();
    return TDatabaseChoice{dialogue_->DatabaseFolder(), dialogue_->ChosenDictionary()};
  };
  ShowAbout = [this] { about_->exec(); };

  // Create runs through Handle: the default control values are copied in first, then the settings
  // read by Create are copied back out to the controls.
  Handle([&] { logic_.Create(state_); });
}

TForm1::~TForm1() = default;

void TForm1::BuildControls() {
  setWindowTitle(kDesignCaption);

  button1_ = MakeButton("Find Database", "Button1", this);
  button2_ = MakeButton("Quit", "Button2", this);
  aboutButton_ = MakeButton("About", "AboutButton", this);
  dateGroup_ = MakeRadioGroup("Output Dates", "DateRadioGroup",
                              {"British Dates (dd/mm/yyyy)", "American Dates (mm/dd/yyyy)",
                               "Metric Dates (yyyy/mm/dd)"},
                              false, dateButtons_, this);
  fieldNameCheckBox_ = MakeCheckBox("Text Qualifier", "FieldNameCheckBox", this);
  delimiterEdit_ = new QLineEdit(",", this);
  delimiterEdit_->setObjectName("DelimiterEdit");
  // The delimiter box takes one character, which Options uses as the delimiter.
  delimiterEdit_->setMaxLength(1);
  delimiterEdit_->setMaximumWidth(40);
  nullGroup_ = MakeRadioGroup("Numeric Null Values", "NumericNullRadioGroup", {"Zero", "Blank"}, true,
                              nullButtons_, this);
  directoryEdit_ = new QLineEdit(kDefaultDestination, this);
  directoryEdit_->setObjectName("DirectoryEdit");
  // Read-only: only the "..." picker (PickDestination) changes the destination.
  directoryEdit_->setReadOnly(true);
  button4_ = MakeButton("...", "Button4", this);
  button4_->setMaximumWidth(32);
  edit1_ = new QLineEdit("csv", this);
  edit1_->setObjectName("Edit1");
  // The file type is limited to three characters.
  edit1_->setMaxLength(3);
  edit1_->setMaximumWidth(48);
  checkBox1_ = MakeCheckBox("Select All", "CheckBox1", this);
  liveCheckBox_ = MakeCheckBox("Live", "LiveCheckBox", this);
  // Ticked to match TMainState's default of Live = true.
  liveCheckBox_->setChecked(true);
  deletedCheckBox_ = MakeCheckBox("Deleted", "DeletedCheckBox", this);
  button3_ = MakeButton("Export Data", "Button3", this);
  listBox1_ = new QListWidget(this);
  listBox1_->setObjectName("ListBox1");

  // The top panel: buttons and options, then the strip of destination,
  // file type, selection and export.
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(button1_);
  buttons->addWidget(aboutButton_);
  buttons->addWidget(button2_);
  buttons->addStretch();
  auto* delimiterRow = new QHBoxLayout;
  delimiterRow->addWidget(MakeLabel("Delimiter", delimiterEdit_, this));
  delimiterRow->addWidget(delimiterEdit_);
  delimiterRow->addStretch();
  auto* textOptions = new QVBoxLayout;
  textOptions->addWidget(fieldNameCheckBox_);
  textOptions->addLayout(delimiterRow);
  textOptions->addWidget(nullGroup_);
  textOptions->addStretch();
  auto* options = new QHBoxLayout;
  options->addLayout(buttons);
  options->addWidget(dateGroup_);
  options->addLayout(textOptions);
  options->addStretch();

  auto* strip = new QHBoxLayout;
  strip->addWidget(MakeLabel("Destination", directoryEdit_, this));
  strip->addWidget(directoryEdit_, 1);
  strip->addWidget(button4_);
  strip->addSpacing(12);
  strip->addWidget(MakeLabel("File Type:", edit1_, this));
  strip->addWidget(edit1_);
  strip->addSpacing(12);
  strip->addWidget(checkBox1_);
  strip->addSpacing(12);
  strip->addWidget(new QLabel("Records:", this));
  strip->addWidget(liveCheckBox_);
  strip->addWidget(deletedCheckBox_);
  strip->addSpacing(12);
  strip->addWidget(button3_);

  auto* main = new QVBoxLayout(this);
  main->addLayout(options);
  main->addLayout(strip);
  main->addWidget(listBox1_, 1);
  resize(780, 480);

  connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
  // Quit goes through close(), so closeEvent saves the settings.
  connect(button2_, &QPushButton::clicked, this, [this] { close(); });
  connect(aboutButton_, &QPushButton::clicked, this, [this] { AboutClick(); });
  connect(button3_, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(button4_, &QPushButton::clicked, this, [this] { Button4Click(); });
  // clicked fires only on user clicks, not on setChecked. StateToControls can therefore set the
  // Select All box without running SelectAll again.
  connect(checkBox1_, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
}

// Order of a handler: controls to state, clear CloseRequested, run op, then copy the state back
// out. The copy back happens in Sync's destructor, so it runs even when op throws, before Guarded
// sees the exception.
template <typename F>
void TForm1::Handle(F&& op) {
  Guarded(logic_.Hooks, [&] {
    ControlsToState();
    state_.CloseRequested = false;
    // The controls show what the handler did, also when it ends with an error.
    struct Sync {
      TForm1* w;
      ~Sync() { w->StateToControls(); }
    } sync{this};
    op();
  });
  // Closing waits until Guarded has returned and the controls already show the handler's result.
  if (state_.CloseRequested) close();
}

void TForm1::OpenDatabase(const std::string& folder, const std::string& dictionary) {
  Handle([&] { logic_.OpenDatabase(state_, folder, dictionary); });
}

void TForm1::Button1Click() {
  Handle([&] { logic_.FindDatabase(state_); });
}

void TForm1::Button3Click() {
  Handle([&] { logic_.ExportData(state_); });
}

void TForm1::Button4Click() {
  Handle([&] { logic_.PickDestination(state_); });
}

void TForm1::CheckBox1Click() {
  Handle([&] { logic_.SelectAll(state_); });
}

void TForm1::AboutClick() {
  Guarded(logic_.Hooks, [&] {
    if (ShowAbout) ShowAbout();
  });
}

// Queued, so the about box opens from the event loop after the window is visible, not inside
// showEvent.
void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The about box greets the user once, when the window is first shown;
  // after that only the "About" button shows it.
  if (aboutShown_) return;
  aboutShown_ = true;
  QMetaObject::invokeMethod(this, [this] { AboutClick(); }, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // closed_ makes the settings save run only once, even if close events arrive again.
  if (!closed_) {
    closed_ = true;
    Guarded(logic_.Hooks, [&] {
      ControlsToState();
      logic_.Close(state_);
    });
  }
  // The close is always accepted, even when saving failed inside Guarded.
  event->accept();
}

void TForm1::ControlsToState() {
  state_.DirectoryText = PathFromQ(directoryEdit_->text());
  state_.FileType = PathFromQ(edit1_->text());
  state_.DelimiterText = BytesFromQ(delimiterEdit_->text());
  state_.TextQualifier = fieldNameCheckBox_->isChecked();
  // checkedId() is -1 when no button is checked; Options maps that to the defaults.
  state_.DateIndex = dateButtons_->checkedId();
  state_.NullIndex = nullButtons_->checkedId();
  state_.SelectAll = checkBox1_->isChecked();
  state_.Live = liveCheckBox_->isChecked();
  state_.Deleted = deletedCheckBox_->isChecked();
  // Ticks are copied only when the list and Entries have the same length. Otherwise the state's
  // own ticks are kept.
  if (listBox1_->count() == static_cast<int>(state_.Entries.size())) {
    for (int i = 0; i < listBox1_->count(); ++i)
      state_.Entries[static_cast<size_t>(i)].Checked = listBox1_->item(i)->checkState() == Qt::Checked;
  }
}

void TForm1::StateToControls() {
  try {
    setWindowTitle(ToDisplay(state_.Caption));
    directoryEdit_->setText(PathToQ(state_.DirectoryText));
    edit1_->setText(PathToQ(state_.FileType));
    // fromLatin1 turns each byte of the delimiter into exactly one character.
    delimiterEdit_->setText(QString::fromLatin1(state_.DelimiterText.data(),
                                                static_cast<qsizetype>(state_.DelimiterText.size())));
    fieldNameCheckBox_->setChecked(state_.TextQualifier);
    // button() returns null for an index with no button; the radio group is then left as it is.
    if (QAbstractButton* b = dateButtons_->button(state_.DateIndex)) b->setChecked(true);
    if (QAbstractButton* b = nullButtons_->button(state_.NullIndex)) b->setChecked(true);
    checkBox1_->setChecked(state_.SelectAll);
    liveCheckBox_->setChecked(state_.Live);
    deletedCheckBox_->setChecked(state_.Deleted);

    // The list is rebuilt only when a text differs, so an unchanged list keeps its current row and
    // scroll position.
    bool same = listBox1_->count() == static_cast<int>(state_.Entries.size());
    for (int i = 0; same && i < listBox1_->count(); ++i)
      same = listBox1_->item(i)->text() == ToDisplay(state_.Entries[static_cast<size_t>(i)].Text);
    if (!same) {
      listBox1_->clear();
      for (const TListEntry& entry : state_.Entries) {
        auto* item = new QListWidgetItem(ToDisplay(entry.Text), listBox1_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      }
    }
    // Ticks are reapplied on every sync, whether or not the list was rebuilt.
    for (int i = 0; i < listBox1_->count(); ++i)
      listBox1_->item(i)->setCheckState(state_.Entries[static_cast<size_t>(i)].Checked ? Qt::Checked
                                                                                        : Qt::Unchecked);
    if (state_.FocusList) {
      state_.FocusList = false;
      listBox1_->setFocus();
      // The first row becomes current only when no row is current yet.
      if (listBox1_->count() > 0 && listBox1_->currentRow() < 0) listBox1_->setCurrentRow(0);
    }
  } catch (...) {
    // Filling the controls only fails when memory runs out; the state stays right.
  }
}
