// The main window's widgets.
#include "desktop/qt/mainwindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>
#include <iterator>

#include "desktop/qt/aboutbox.h"
#include "common/codepage.h"
#include "desktop/qt/dbsel.h"
#include "common/environment.h"
#include "export/inspect/formpreview.h"
#include "common/genutils.h"
#include "desktop/qt/previewmodel.h"
#include "desktop/qt/qtext.h"
#include "desktop/qt/summarydialog.h"
#include "desktop/logic/viewmodel.h"

namespace {

// The name and tooltip of a control, from the view model's table.
void Name(QWidget* w, TControl id) {
  const TControlText& t = ControlText(id);
  w->setObjectName(t.Name);
  w->setToolTip(QString::fromUtf8(t.Tip));
}

QPushButton* MakeButton(TControl id, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(ControlText(id).Caption), parent);
  Name(b, id);
  return b;
}

QCheckBox* MakeCheckBox(TControl id, QWidget* parent) {
  auto* c = new QCheckBox(QString::fromUtf8(ControlText(id).Caption), parent);
  Name(c, id);
  return c;
}

// A group box of option buttons with ids 0, 1, ... in the given order.
QGroupBox* MakeRadioGroup(TControl id, std::initializer_list<TControl> items, bool twoColumns,
                          QButtonGroup*& buttons, QWidget* parent) {
  // The button ids follow the order of `items`, so checkedId() and button(index) convert directly
  // between the widgets and the stored index. In the date group, British is 0, American 1 and
  // Metric 2.
  auto* box = new QGroupBox(QString::fromUtf8(ControlText(id).Caption), parent);
  Name(box, id);
  buttons = new QButtonGroup(box);
  // With twoColumns the buttons sit side by side in one row; otherwise they are stacked.
  QBoxLayout* layout = twoColumns ? static_cast<QBoxLayout*>(new QHBoxLayout(box))
                                  : static_cast<QBoxLayout*>(new QVBoxLayout(box));
  int n = 0;
  for (const TControl item : items) {
    auto* radio = new QRadioButton(QString::fromUtf8(ControlText(item).Caption), box);
    radio->setObjectName(ControlText(item).Name);
    buttons->addButton(radio, n++);
    layout->addWidget(radio);
  }
  // Checking id 0 means checkedId() is never -1 before a state has been applied.
  buttons->button(0)->setChecked(true);
  return box;
}

QComboBox* MakeCombo(TControl id, QWidget* parent) {
  auto* c = new QComboBox(parent);
  Name(c, id);
  // The items keep the order of ComboItems(id); the window stores the item's index, as in
  // EncodingIndex and FormatIndex.
  for (const std::string& item : ComboItems(id)) c->addItem(QString::fromStdString(item));
  return c;
}

QLabel* MakeLabel(TControl id, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(LabelCaption(id)), parent);
  // The buddy lets the label's mnemonic, if its caption has one, move the focus to the control.
  label->setBuddy(buddy);
  return label;
}

// A folder from the system's own paths, with a final separator.
std::string FolderText(const QString& path) {
  // When Qt reports no such path, the result stays empty instead of becoming a folder.
  if (path.isEmpty()) return std::string();
  // The separators are made native first; AddBackslash then adds the final one.
  return AddBackslash(PathFromQ(QDir::toNativeSeparators(path)));
}

// Sets the text of list item `item` from `entry`; the tooltip holds the note
// too, for a list too narrow to show it whole.
void ShowEntry(QListWidgetItem* item, const TListEntry& entry, int codePage) {
  // The code page is passed in because the labels depend on it; the code page combo calls this
  // again for every item when the page changes.
  item->setText(QString::fromStdString(EntryLabel(entry, codePage)));
  item->setToolTip(QString::fromStdString(EntryTip(entry, codePage)));
}

// The folder a drop names: a dropped folder itself, or the folder of a dropped file.
std::optional<std::string> DroppedFolder(const QMimeData* mime) {
  // Only the first URL counts, so dropping several files names the folder of the first one.
  if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) return std::nullopt;
  const QUrl url = mime->urls().first();
  if (!url.isLocalFile()) return std::nullopt;
  const QFileInfo info(url.toLocalFile());
  // A folder names itself and a file names the folder it is in. Anything else gives nothing, which
  // makes dragEnterEvent refuse the drag.
  if (info.isDir()) return FolderText(info.absoluteFilePath());
  if (info.isFile()) return FolderText(info.absolutePath());
  return std::nullopt;
}

}  // namespace

TDesktopPlaces DefaultPlaces() {
  // The environment is filled here too, so Environment's paths are set even before RunDesktop has
  // run.
  InitEnvironment(0);
  TDesktopPlaces places;
  places.ProgramFolder = Environment.ProgramPath;
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // ConfigFolder stays empty when Qt reports no config location.
  if (!config.isEmpty()) places.ConfigFolder = FolderText(config + "/veldrune2009");  // beside Environment.ini
  // The documents folder as the environment record has it (it is not made
  // when missing); the home folder when there is none.
  places.DocumentsFolder = Environment.DocumentsPath;
  // The fallback also applies when the recorded folder is no longer a folder on disk.
  if (places.DocumentsFolder.empty() || !QFileInfo(PathToQ(places.DocumentsFolder)).isDir())
    places.DocumentsFolder = FolderText(QDir::homePath());
  return places;
}

// The order matters. runner_ is still null during BuildControls, so any RefreshPreview that a
// signal triggers there returns early. The hooks and callbacks are set before logic_.Create so
// that Create can use them. StateToGeometry runs after Create so that it reads the window place
// the state now holds.
TForm1::TForm1(const TDesktopPlaces& places, QWidget* parent) : QWidget(parent), logic_(places) {
  setObjectName("Form1");
  BuildControls();
  dialogue_ = new TDatabaseSelectionDialogue(this);
  about_ = new TBtnBottomDlg(this);
  summary_ = new TExportSummaryDialog(this);
  runner_ = new TExportRunner(this);
  // The signal arrives queued from the worker thread; ShowProgress reads the latest report rather
  // than one carried by the signal.
  connect(runner_, &TExportRunner::Progressed, this, [this] { ShowProgress(); });
  // The end of a normal run collects the outcomes and shows the summary.
  connect(runner_, &TExportRunner::Ended, this, [this] { ExportFinished(true); });

  logic_.Hooks = QtHooks(this);
  // The modal dialogue returns its folder and dictionary; what happens with the choice is up to
  // the logic.
  logic_.ChooseDatabase = [this](const std::string& startFolder) {
    dialogue_->SetStartFolder(startFolder);
    dialogue_->exec();
    return TDatabaseChoice{dialogue_->DatabaseFolder(), dialogue_->ChosenDictionary()};
  };
  logic_.ShowSummary = [this](const TExportSummary& summary) {
    summary_->SetSummary(summary);
    summary_->exec();
  };
  // ShowAbout is public; RunDesktop clears it for screenshots, and AboutClick checks it before
  // calling.
  ShowAbout = [this] { about_->exec(); };

  Handle([&] { logic_.Create(state_); });
  StateToGeometry();
  RefreshPreview();  // the empty window's hint
}

TForm1::~TForm1() = default;  // the runner stops a running export after its block

void TForm1::BuildControls() {
  setWindowTitle(kDesignCaption);
  // Drops are accepted so that a folder or file can be dragged onto the window to find a database.
  setAcceptDrops(true);

  using C = TControl;
  button1_ = MakeButton(C::FindDatabase, this);
  button2_ = MakeButton(C::Quit, this);
  aboutButton_ = MakeButton(C::About, this);
  dateGroup_ = MakeRadioGroup(C::DateGroup, {C::DateBritish, C::DateAmerican, C::DateMetric}, false, dateButtons_,
                              this);
  fieldNameCheckBox_ = MakeCheckBox(C::TextQualifier, this);
  // The delimiter is one character, "," by default; the combo beside it follows its text through
  // textChanged.
  delimiterEdit_ = new QLineEdit(",", this);
  Name(delimiterEdit_, C::Delimiter);
  delimiterEdit_->setMaxLength(1);
  delimiterEdit_->setMaximumWidth(40);
  delimiterCombo_ = MakeCombo(C::DelimiterCombo, this);
  // Narrow enough for an 800 pixel screen; the open list shows the whole labels.
  delimiterCombo_->setMaximumWidth(100);
  nullGroup_ = MakeRadioGroup(C::NullGroup, {C::NullZero, C::NullBlank}, true, nullButtons_, this);
  directoryEdit_ = new QLineEdit(this);
  Name(directoryEdit_, C::Destination);
  directoryEdit_->setMinimumWidth(100);
  button4_ = MakeButton(C::PickDestination, this);
  button4_->setMaximumWidth(32);
  // The file type starts as "csv" and holds at most three characters.
  edit1_ = new QLineEdit("csv", this);
  Name(edit1_, C::FileType);
  edit1_->setMaxLength(3);
  edit1_->setMaximumWidth(48);
  checkBox1_ = MakeCheckBox(C::SelectAll, this);
  liveCheckBox_ = MakeCheckBox(C::Live, this);
  liveCheckBox_->setChecked(true);
  deletedCheckBox_ = MakeCheckBox(C::Deleted, this);
  codePageCombo_ = new QComboBox(this);
  Name(codePageCombo_, C::CodePage);
  // Each item shows the page number and carries it as data. ControlsToState reads currentData and
  // StateToControls uses findData, so the state stores the page itself, not an index.
  for (const int page : KnownCodePages()) codePageCombo_->addItem(QString::number(page), page);
  encodingCombo_ = MakeCombo(C::Encoding, this);
  rfc4180CheckBox_ = MakeCheckBox(C::Rfc4180, this);
  isoDatesCheckBox_ = MakeCheckBox(C::IsoDates, this);
  deletedColumnCheckBox_ = MakeCheckBox(C::DeletedColumn, this);
  formatCombo_ = MakeCombo(C::Format, this);
  formatCombo_->setMaximumWidth(140);
  button3_ = MakeButton(C::Export, this);
  listBox1_ = new QListWidget(this);
  Name(listBox1_, TControl::Forms);

  preview_ = new TPreviewModel(this);
  previewView_ = new QTableView(this);
  Name(previewView_, TControl::Preview);
  previewView_->setModel(preview_);
  previewView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  previewView_->setTabKeyNavigation(false);  // Tab moves on to the next control, not to the next cell
  // Row height is the font height plus 6 pixels.
  previewView_->verticalHeader()->setDefaultSectionSize(previewView_->fontMetrics().height() + 6);

  progressLabel_ = new QLabel(this);
  progressLabel_->setObjectName("ProgressLabel");
  formProgress_ = new QProgressBar(this);
  formProgress_->setObjectName("FormProgress");
  formProgress_->setToolTip("The records of the current form");
  // %p% shows the percentage of the 0 to 1000 range that SetExporting sets, so the thousandths
  // read as whole percents.
  formProgress_->setFormat("This form: %p%");
  runProgress_ = new QProgressBar(this);
  runProgress_->setObjectName("RunProgress");
  runProgress_->setToolTip("The records of every ticked form");
  runProgress_->setFormat("All ticked forms: %p%");
  cancelButton_ = MakeButton(TControl::CancelExport, this);
  progressPanel_ = new QWidget(this);
  progressPanel_->setObjectName("ProgressPanel");
  auto* progressRow = new QGridLayout(progressPanel_);
  progressRow->setContentsMargins(0, 0, 0, 0);
  progressRow->addWidget(progressLabel_, 0, 0, 1, 2);
  progressRow->addWidget(formProgress_, 1, 0);
  // The Cancel button spans rows 1 and 2 of the second column, beside both bars.
  progressRow->addWidget(cancelButton_, 1, 1, 2, 1);
  progressRow->addWidget(runProgress_, 2, 0);
  // The panel stays hidden until SetExporting(true) shows it.
  progressPanel_->setVisible(false);

  // The top panel, in the order of the Tab key: the output choices (the
  // format greys out others), the dates and empty numbers, the text choices,
  // the buttons; then the strip of destination, file type, selection and export.
  using C = TControl;
  auto* outputOptions = new QGridLayout;
  outputOptions->addWidget(MakeLabel(C::Format, formatCombo_, this), 0, 0);
  outputOptions->addWidget(formatCombo_, 0, 1);
  outputOptions->addWidget(MakeLabel(C::CodePage, codePageCombo_, this), 1, 0);
  outputOptions->addWidget(codePageCombo_, 1, 1);
  outputOptions->addWidget(MakeLabel(C::Encoding, encodingCombo_, this), 2, 0);
  outputOptions->addWidget(encodingCombo_, 2, 1);
  outputOptions->addWidget(rfc4180CheckBox_, 3, 0, 1, 2);
  outputOptions->addWidget(isoDatesCheckBox_, 4, 0, 1, 2);
  outputOptions->addWidget(deletedColumnCheckBox_, 5, 0, 1, 2);
  // The stretch on row 6 pushes the rows above it to the top of the column.
  outputOptions->setRowStretch(6, 1);
  auto* dateOptions = new QVBoxLayout;
  dateOptions->addWidget(dateGroup_);
  dateOptions->addWidget(nullGroup_);
  dateOptions->addStretch();
  auto* delimiterRow = new QHBoxLayout;
  delimiterRow->addWidget(MakeLabel(C::Delimiter, delimiterEdit_, this));
  delimiterRow->addWidget(delimiterEdit_);
  delimiterRow->addWidget(delimiterCombo_);
  delimiterRow->addStretch();
  auto* textOptions = new QVBoxLayout;
  textOptions->addWidget(fieldNameCheckBox_);
  textOptions->addLayout(delimiterRow);
  textOptions->addStretch();
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(button1_);
  buttons->addWidget(aboutButton_);
  buttons->addWidget(button2_);
  buttons->addStretch();
  auto* options = new QHBoxLayout;
  options->addLayout(outputOptions);
  options->addLayout(dateOptions);
  options->addLayout(textOptions);
  options->addStretch();
  options->addLayout(buttons);

  auto* strip = new QHBoxLayout;
  strip->addWidget(MakeLabel(C::Destination, directoryEdit_, this));
  // The stretch factor 1 gives the destination edit all the spare width of the strip.
  strip->addWidget(directoryEdit_, 1);
  strip->addWidget(button4_);
  strip->addSpacing(4);
  strip->addWidget(MakeLabel(C::FileType, edit1_, this));
  strip->addWidget(edit1_);
  strip->addSpacing(4);
  strip->addWidget(checkBox1_);
  strip->addSpacing(4);
  strip->addWidget(new QLabel("Records:", this));
  strip->addWidget(liveCheckBox_);
  strip->addWidget(deletedCheckBox_);
  strip->addSpacing(4);
  strip->addWidget(button3_);

  previewNote_ = new QLabel(this);
  previewNote_->setObjectName("PreviewNote");
  previewNote_->setWordWrap(true);
  previewNote_->setVisible(false);
  auto* previewPanel = new QWidget(this);
  auto* previewLayout = new QVBoxLayout(previewPanel);
  previewLayout->setContentsMargins(0, 0, 0, 0);
  previewLayout->addWidget(previewNote_);
  previewLayout->addWidget(previewView_, 1);
  previewCount_ = new QLabel(this);
  previewCount_->setObjectName("PreviewCount");
  previewLayout->addWidget(previewCount_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName("ListAndPreview");
  split->addWidget(listBox1_);
  split->addWidget(previewPanel);
  split->setStretchFactor(0, 1);
  // The preview gets twice the list's share of any extra width.
  split->setStretchFactor(1, 2);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(6, 6, 6, 6);
  options->setSpacing(8);
  main->addLayout(options);
  main->addLayout(strip);
  main->addWidget(progressPanel_);
  main->addWidget(split, 1);
  // This is the design size. StateToGeometry later replaces it with a remembered size or shrinks
  // it to the screen.
  resize(860, 560);

  connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
  // Quit goes through close(), and therefore through closeEvent, so a running export is asked
  // about first.
  connect(button2_, &QPushButton::clicked, this, [this] { close(); });
  connect(aboutButton_, &QPushButton::clicked, this, [this] { AboutClick(); });
  connect(button3_, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(button4_, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(checkBox1_, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelExportClick(); });
  // Tab follows the layout, as the view model orders it.
  QWidget* previous = nullptr;
  // Ids without a widget are skipped. Each remaining widget is chained after the previous one, so
  // Tab visits them in the order TabOrder gives.
  for (const TControl id : TabOrder()) {
    QWidget* w = Control(id);
    if (w == nullptr) continue;
    if (previous != nullptr) setTabOrder(previous, w);
    previous = w;
  }
  // Esc stops a running export, as its button says.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setObjectName("CancelShortcut");
  connect(escape, &QShortcut::activated, this, [this] {
    // Esc does nothing while no export runs.
    if (runner_->Running()) CancelExportClick();
  });
  // These shortcuts click the button only while it is enabled. A greyed-out Export or Find
  // Database therefore cannot be reached by a key either, and an enabled one runs exactly what a
  // click runs.
  for (const auto& [keys, id] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_O), TControl::FindDatabase},
                                 std::pair{QKeySequence(Qt::CTRL | Qt::Key_E), TControl::Export},
                                 std::pair{QKeySequence(Qt::Key_F1), TControl::About}}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, id] {
      if (auto* b = qobject_cast<QPushButton*>(Control(id)); b != nullptr && b->isEnabled()) b->click();
    });
  }
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  quit->setObjectName("QuitShortcut");
  connect(quit, &QShortcut::activated, this, [this] { close(); });

  // The preview follows the selected form and every choice that changes its texts.
  connect(listBox1_, &QListWidget::currentRowChanged, this, [this] { RefreshPreview(); });
  for (QButtonGroup* group : {dateButtons_, nullButtons_})
    connect(group, &QButtonGroup::idClicked, this, [this] { RefreshPreview(); });
  // toggled also fires on setChecked from StateToControls; filling_ then makes RefreshPreview
  // return early.
  for (QCheckBox* box : {fieldNameCheckBox_, liveCheckBox_, deletedCheckBox_, rfc4180CheckBox_, isoDatesCheckBox_,
                         deletedColumnCheckBox_})
    connect(box, &QCheckBox::toggled, this, [this] { RefreshPreview(); });
  // activated fires only on a user's choice, not on setCurrentIndex, so filling the controls does
  // not trigger these.
  for (QComboBox* combo : {codePageCombo_, encodingCombo_, formatCombo_})
    connect(combo, &QComboBox::activated, this, [this] { RefreshPreview(); });
  // A new format enables or greys out the text choices at once, without waiting for a handler.
  connect(formatCombo_, &QComboBox::activated, this, [this] { EnableTextChoices(); });
  // The items are relabelled in place with the new page; the loop stops at the shorter of the list
  // and the entries.
  connect(codePageCombo_, &QComboBox::activated, this, [this] {
    const int page = codePageCombo_->currentData().toInt();
    for (int i = 0; i < listBox1_->count() && i < static_cast<int>(state_.Entries.size()); ++i)
      ShowEntry(listBox1_->item(i), state_.Entries[static_cast<size_t>(i)], page);
  });
  connect(delimiterEdit_, &QLineEdit::editingFinished, this, [this] { RefreshPreview(); });
  // textChanged also fires on setText, so the combo follows both typing and filling.
  connect(delimiterEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    delimiterCombo_->setCurrentIndex(CommonDelimiterIndex(BytesFromQ(text)));
  });
  connect(delimiterCombo_, &QComboBox::activated, this, [this](int index) {
    // An index outside kCommonDelimiters is ignored.
    if (index < 0 || index >= static_cast<int>(std::size(kCommonDelimiters))) return;
    // Setting the text fires textChanged, which sets the combo to the matching entry again.
    delimiterEdit_->setText(QString(QChar::fromLatin1(kCommonDelimiters[index].Delimiter)));
    RefreshPreview();
  });
  // The model fetches rows in batches as the view scrolls, so the count is redrawn on a reset and
  // on each batch.
  connect(preview_, &QAbstractItemModel::modelReset, this, [this] { ShowPreviewCount(); });
  connect(preview_, &QAbstractItemModel::rowsInserted, this, [this] { ShowPreviewCount(); });
}

// The handler works on the state: the controls are read in first and CloseRequested is cleared.
// Sync's destructor writes the state back to the controls when op ends, whether it returns or
// throws. All of this runs inside Guarded with the logic's hooks.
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
  // The close happens after Guarded has finished, outside the handler that asked for it.
  if (state_.CloseRequested) close();
}

void TForm1::OpenDatabase(const std::string& folder, const std::string& dictionary) {
  Handle([&] { logic_.OpenDatabase(state_, folder, dictionary); });
  // The preview is refreshed because the open database, and with it the forms, may have changed.
  RefreshPreview();
}

void TForm1::Button1Click() {
  Handle([&] { logic_.FindDatabase(state_); });
  RefreshPreview();
}

void TForm1::FolderDropped(const std::string& folder) {
  Handle([&] { logic_.FindDatabase(state_, folder); });
  RefreshPreview();
}

void TForm1::Button3Click() {
  // A second Export while a run is going is ignored.
  if (runner_->Running()) return;
  std::optional<TExportJob> job;
  Handle([&] { job = logic_.StartExport(state_); });
  // No job means StartExport declined or failed, and nothing changes.
  if (!job) return;
  // The controls are disabled and the preview frozen before the worker starts reading the
  // database.
  SetExporting(true);
  runner_->Start(std::move(*job));
}

void TForm1::CancelExportClick() { runner_->Cancel(); }

void TForm1::ShowProgress() {
  // A queued Progressed can arrive after Finish has collected the run; it is dropped then.
  if (!runner_->Running()) return;
  const TExportProgress p = runner_->Progress();
  progressLabel_->setText(QString::fromStdString(ProgressText(&p)));
  // Progress bars count in thousandths, so that record counts beyond an int fit.
  formProgress_->setValue(Permille(p.RecordsRead, p.RecordCount));
  runProgress_->setValue(RunPermille(p));
}

// showSummary is true when the Ended signal calls this, and false when closeEvent stops the export
// and closes.
void TForm1::ExportFinished(bool showSummary) {
  if (!runner_->Running()) return;  // already collected (the window was closed)
  // The close question is withdrawn; the summary follows its answer.
  if (showSummary && close_.ExportEnded()) {
    // closeQuestion_ is set only while the question box is open in closeEvent.
    if (closeQuestion_ != nullptr) closeQuestion_->done(QMessageBox::No);
    return;
  }
  // Finish waits for the thread and hands over the job and its outcomes. Running is false
  // afterwards, so a later call returns at once.
  auto [job, outcomes] = runner_->Finish();
  SetExporting(false);
  if (showSummary) {
    Handle([&] { logic_.FinishExport(state_, job, outcomes); });
  } else {
    state_.Exporting = false;
  }
  // FinishExport may have changed the state, so the enabled states are applied again.
  ApplyEnabled();
  RefreshPreview();
}

// Each option button maps to its id in the button group; Count and any id without a widget give
// nullptr.
QWidget* TForm1::Control(TControl id) const {
  using C = TControl;
  switch (id) {
    case C::Format: return formatCombo_;
    case C::CodePage: return codePageCombo_;
    case C::Encoding: return encodingCombo_;
    case C::Rfc4180: return rfc4180CheckBox_;
    case C::IsoDates: return isoDatesCheckBox_;
    case C::DeletedColumn: return deletedColumnCheckBox_;
    case C::DateGroup: return dateGroup_;
    case C::DateBritish: return dateButtons_->button(0);
    case C::DateAmerican: return dateButtons_->button(1);
    case C::DateMetric: return dateButtons_->button(2);
    case C::NullGroup: return nullGroup_;
    case C::NullZero: return nullButtons_->button(0);
    case C::NullBlank: return nullButtons_->button(1);
    case C::TextQualifier: return fieldNameCheckBox_;
    case C::Delimiter: return delimiterEdit_;
    case C::DelimiterCombo: return delimiterCombo_;
    case C::FindDatabase: return button1_;
    case C::About: return aboutButton_;
    case C::Quit: return button2_;
    case C::Destination: return directoryEdit_;
    case C::PickDestination: return button4_;
    case C::FileType: return edit1_;
    case C::SelectAll: return checkBox1_;
    case C::Live: return liveCheckBox_;
    case C::Deleted: return deletedCheckBox_;
    case C::Export: return button3_;
    case C::CancelExport: return cancelButton_;
    case C::Forms: return listBox1_;
    case C::Preview: return previewView_;
    case C::Count: break;
  }
  return nullptr;
}

void TForm1::ApplyEnabled() {
  // Every value from 0 up to Count is cast back to TControl and looked up; values without a widget
  // are skipped.
  for (int i = 0; i < static_cast<int>(TControl::Count); ++i) {
    const auto id = static_cast<TControl>(i);
    if (QWidget* w = Control(id)) w->setEnabled(ControlEnabled(state_, id));
  }
}

void TForm1::SetExporting(bool exporting) {
  // Nothing that the export reads, nor another database, can change under it.
  state_.Exporting = exporting;
  ApplyEnabled();
  preview_->SetFrozen(exporting);
  progressPanel_->setVisible(exporting);
  if (exporting) {
    progressLabel_->setText(QString::fromStdString(ProgressText(nullptr)));
    // Both bars count in thousandths from 0 to 1000 and restart at 0 for each run.
    formProgress_->setRange(0, 1000);
    formProgress_->setValue(0);
    runProgress_->setRange(0, 1000);
    runProgress_->setValue(0);
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
    // The focus was on the Cancel button, which is gone: back to the list.
    if (focusWidget() == nullptr || !focusWidget()->isEnabled() || !focusWidget()->isVisible())
      listBox1_->setFocus();
  }
}

void TForm1::RefreshPreview() {
  if (runner_ == nullptr || runner_->Running()) return;  // the export has the database
  // A box set while the controls are filled would read back the ones not yet filled.
  if (filling_) return;
  // The controls are read first, because MakePreview and Options take their choices from the
  // state.
  ControlsToState();
  std::unique_ptr<TFormPreview> preview;
  std::string note;
  try {
    // currentRow is -1 when no form is selected; the preview returned may be null, which the note
    // and the model both allow.
    preview = logic_.MakePreview(state_, listBox1_->currentRow());
    note = PreviewNote(state_, logic_.DatabaseOpen(), preview ? preview->Problem() : std::string(),
                       preview && preview->SqlValues());
  } catch (const std::exception& e) {
    note = e.what();  // the export of this form would fail the same way
  }
  previewNote_->setText(ToDisplay(note));
  previewNote_->setVisible(!note.empty());
  const ExportOptions options = logic_.Options(state_);
  const int codePage = state_.CodePage;
  // The lambda holds copies of the options and the page, so rows fetched later while scrolling are
  // shown with the choices of this refresh.
  preview_->ToScreen = [options, codePage](const std::string& value) {
    return PreviewForScreen(value, options, codePage);
  };
  preview_->SetPreview(std::move(preview));
  // The first batch is fetched at once so that the count below matches the rows shown.
  if (preview_->canFetchMore(QModelIndex())) preview_->fetchMore(QModelIndex());
  ShowPreviewCount();
}

void TForm1::ShowPreviewCount() {
  const TFormPreview* p = preview_->Preview();
  // No count is shown without a preview or when the preview reports a problem.
  if (p == nullptr || !p->Problem().empty()) {
    previewCount_->clear();
    return;
  }
  // The total is the number of rows the current form's export would take, which the count line
  // sets against the rows shown and the model's limit.
  const long long total = MainWindowLogic::SelectedRows(state_, listBox1_->currentRow());
  previewCount_->setText(QString::fromStdString(
      PreviewCountText(preview_->rowCount(), total, p->AtEnd(), TPreviewModel::kLimit)));
}

void TForm1::EnableTextChoices() {
  // Only the format is read back here, not every control, before the enabled states are applied.
  state_.FormatIndex = formatCombo_->currentIndex();
  ApplyEnabled();
}

void TForm1::Button4Click() {
  Handle([&] { logic_.PickDestination(state_); });
}

void TForm1::CheckBox1Click() {
  Handle([&] { logic_.SelectAll(state_); });
}

void TForm1::AboutClick() {
  Guarded(logic_.Hooks, [&] {
    // ShowAbout is null in screenshot mode; Guarded still reports any error the box raises.
    if (ShowAbout) ShowAbout();
  });
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The about box greets the user on the very first start only; after that
  // only the "About" button shows it.
  if (!state_.FirstStart) return;
  // FirstStart is cleared first, so a later show event does not open the box again.
  state_.FirstStart = false;
  // Queued, the box opens after the window has appeared rather than inside the show event.
  QMetaObject::invokeMethod(this, [this] { AboutClick(); }, Qt::QueuedConnection);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // closed_ makes the state be saved only once; any later close event is accepted straight away.
  if (!closed_) {
    // Ignore refuses the close. Ask puts the question while an export runs. Close goes on to save
    // the state.
    switch (close_.CloseRequested(runner_->Running())) {
      case TCloseProtocol::TRequest::Ignore:
        event->ignore();
        return;
      case TCloseProtocol::TRequest::Ask: {
        event->ignore();
        bool yes = false;
        Guarded(logic_.Hooks, [&] {
          // When AskClose is set, it answers instead of the message box.
          if (AskClose) {
            yes = AskClose();
            return;
          }
          QMessageBox box(QMessageBox::Question, kProgramName, kExportRunning, QMessageBox::Yes | QMessageBox::No,
                          this);
          box.setObjectName("CloseQuestion");
          box.setDefaultButton(QMessageBox::No);
          // While the box is open, ExportFinished can withdraw it with No if the export ends in
          // the meantime.
          closeQuestion_ = &box;
          yes = box.exec() == QMessageBox::Yes;
          closeQuestion_ = nullptr;
        });
        switch (close_.Answered(yes)) {
          case TCloseProtocol::TAnswer::Stay:
            return;
          case TCloseProtocol::TAnswer::ShowSummary:
            // The export ended during the question: the summary is shown and the window stays
            // open.
            ExportFinished(true);
            return;
          case TCloseProtocol::TAnswer::StopAndClose:
            runner_->Cancel();
            // The run is cancelled and collected without a summary; Running is then false.
            ExportFinished(false);
            break;
        }
        // The new close comes after this event has ended and goes through CloseRequested again,
        // now without a running export.
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        return;
      }
      case TCloseProtocol::TRequest::Close:
        break;
    }
    // closed_ is set before saving, so a close event raised during logic_.Close skips the save.
    closed_ = true;
    Guarded(logic_.Hooks, [&] {
      ControlsToState();
      // The geometry goes into the state with the controls, so logic_.Close has both.
      GeometryToState();
      logic_.Close(state_);
    });
  }
  event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // A drag is only accepted when no export runs and the drop names a folder; otherwise the window
  // does not offer to take it.
  if (!runner_->Running() && DroppedFolder(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const std::optional<std::string> folder = DroppedFolder(event->mimeData());
  // Both conditions are checked again, since an export may have started during the drag.
  if (!folder || runner_->Running()) return;
  event->acceptProposedAction();
  // The dialog opens after the drop has ended, not inside it.
  QMetaObject::invokeMethod(this, [this, f = *folder] { FolderDropped(f); }, Qt::QueuedConnection);
}

void TForm1::ControlsToState() {
  state_.DirectoryText = PathFromQ(directoryEdit_->text());
  state_.FileType = PathFromQ(edit1_->text());
  state_.DelimiterText = BytesFromQ(delimiterEdit_->text());
  state_.TextQualifier = fieldNameCheckBox_->isChecked();
  state_.DateIndex = dateButtons_->checkedId();
  state_.NullIndex = nullButtons_->checkedId();
  state_.SelectAll = checkBox1_->isChecked();
  state_.Live = liveCheckBox_->isChecked();
  state_.Deleted = deletedCheckBox_->isChecked();
  // An index of -1 means no item matched, and CodePage then keeps its old value.
  if (codePageCombo_->currentIndex() >= 0) state_.CodePage = codePageCombo_->currentData().toInt();
  state_.EncodingIndex = encodingCombo_->currentIndex();
  state_.Rfc4180 = rfc4180CheckBox_->isChecked();
  state_.IsoDates = isoDatesCheckBox_->isChecked();
  state_.DeletedColumn = deletedColumnCheckBox_->isChecked();
  state_.FormatIndex = formatCombo_->currentIndex();
  // The ticks are copied only when the list has as many items as there are entries; otherwise the
  // list is not yet filled for these entries.
  if (listBox1_->count() == static_cast<int>(state_.Entries.size())) {
    for (int i = 0; i < listBox1_->count(); ++i)
      state_.Entries[static_cast<size_t>(i)].Checked = listBox1_->item(i)->checkState() == Qt::Checked;
  }
}

void TForm1::StateToControls() {
  // filling_ stays set for the whole fill, and Filled's destructor clears it even on an exception.
  // While it is set, RefreshPreview returns early.
  filling_ = true;
  struct Filled {
    bool& filling;
    ~Filled() { filling = false; }
  } filled{filling_};
  try {
    setWindowTitle(ToDisplay(state_.Caption));
    directoryEdit_->setText(PathToQ(state_.DirectoryText));
    edit1_->setText(PathToQ(state_.FileType));
    delimiterEdit_->setText(QString::fromLatin1(state_.DelimiterText.data(),
                                                static_cast<qsizetype>(state_.DelimiterText.size())));
    // The combo is set to the delimiter's common entry, the same index textChanged gives it.
    delimiterCombo_->setCurrentIndex(CommonDelimiterIndex(state_.DelimiterText));
    fieldNameCheckBox_->setChecked(state_.TextQualifier);
    // button() is null for an index outside the group, and the checked button then stays as it
    // was.
    if (QAbstractButton* b = dateButtons_->button(state_.DateIndex)) b->setChecked(true);
    if (QAbstractButton* b = nullButtons_->button(state_.NullIndex)) b->setChecked(true);
    checkBox1_->setChecked(state_.SelectAll);
    liveCheckBox_->setChecked(state_.Live);
    deletedCheckBox_->setChecked(state_.Deleted);
    // findData gives -1 for a page that is not listed, which leaves the combo with no selection.
    codePageCombo_->setCurrentIndex(codePageCombo_->findData(state_.CodePage));
    encodingCombo_->setCurrentIndex(state_.EncodingIndex);
    rfc4180CheckBox_->setChecked(state_.Rfc4180);
    isoDatesCheckBox_->setChecked(state_.IsoDates);
    deletedColumnCheckBox_->setChecked(state_.DeletedColumn);
    formatCombo_->setCurrentIndex(state_.FormatIndex);
    // This reads the format back from the combo just set and applies all enabled states.
    EnableTextChoices();

    // The list is rebuilt only when its stored texts differ from the entries. When the same forms
    // come back, the items stay, and so do the current row and the scroll position.
    bool same = listBox1_->count() == static_cast<int>(state_.Entries.size());
    for (int i = 0; same && i < listBox1_->count(); ++i)
      same = listBox1_->item(i)->data(Qt::UserRole).toString() == ToDisplay(state_.Entries[static_cast<size_t>(i)].Text);
    if (!same) {
      listBox1_->clear();
      for (const TListEntry& entry : state_.Entries) {
        auto* item = new QListWidgetItem(listBox1_);
        item->setData(Qt::UserRole, ToDisplay(entry.Text));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      }
    }
    // Labels and tooltips are rewritten on every fill, because the entries or the code page may
    // have changed even when the list was kept.
    for (int i = 0; i < listBox1_->count(); ++i)
      ShowEntry(listBox1_->item(i), state_.Entries[static_cast<size_t>(i)], state_.CodePage);
    for (int i = 0; i < listBox1_->count(); ++i)
      listBox1_->item(i)->setCheckState(state_.Entries[static_cast<size_t>(i)].Checked ? Qt::Checked
                                                                                        : Qt::Unchecked);
    // FocusList is a one-time request from the logic: it is cleared here, and the first form is
    // selected if none is.
    if (state_.FocusList) {
      state_.FocusList = false;
      listBox1_->setFocus();
      if (listBox1_->count() > 0 && listBox1_->currentRow() < 0) listBox1_->setCurrentRow(0);
    }
  } catch (...) {
    // Filling the controls only fails when memory runs out; the state stays right.
  }
}

void TForm1::StateToGeometry() {
  // None remembered: the design size, within the screen.
  std::vector<TRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    // availableGeometry leaves out the parts of each screen that the system's panels take.
    const QRect a = screen->availableGeometry();
    areas.push_back(TRect{a.x(), a.y(), a.width(), a.height()});
  }
  if (state_.WindowWidth > 0 && state_.WindowHeight > 0) {
    const QSize least = minimumSizeHint();
    // The remembered size is raised to at least minimumSizeHint and then placed with PlaceOnScreen
    // against every screen's area.
    const TRect placed = PlaceOnScreen(TRect{state_.WindowLeft, state_.WindowTop, std::max(state_.WindowWidth, least.width()),
                                             std::max(state_.WindowHeight, least.height())},
                                       areas);
    resize(placed.Width, placed.Height);
    move(placed.Left, placed.Top);
  } else if (!areas.empty()) {
    // With no remembered size, the design size is clipped to the first screen. For example, 860 by
    // 560 on an 800 by 600 area gives 800 by 560.
    resize(std::min(width(), areas.front().Width), std::min(height(), areas.front().Height));
  }
  // The normal place and size are set first, so un-maximising returns to them.
  if (state_.WindowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::GeometryToState() {
  state_.WindowMaximized = isMaximized();
  // A maximised window keeps the place and size it had before.
  if (state_.WindowMaximized || isMinimized()) return;
  state_.WindowLeft = pos().x();
  state_.WindowTop = pos().y();
  state_.WindowWidth = width();
  state_.WindowHeight = height();
}
