/*
 * A tool window that shows the picture facts (type, size, layer count, capture keywords) of the
 * active view's document and lets the user edit its observation record, pixel size and comment
 * lines. Attach picks the document and rewires its pictureChanged signal. Load fills every field
 * under the m_loading flag, so filling never counts as an edit. The first user edit calls
 * SetEditing(true), which changes the title and locks the main window through the callback.
 * OnApply validates and writes the values, while OnDiscard, hiding or switching documents drop
 * them and unlock.
 */
#include "gui/app/image_info_dlg.h"

#include <QDir>

#include "core/image/picture_metadata_text.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/widgets/range_check.h"

namespace {
// The window title tells the two states apart, and SetEditing switches between them.
constexpr const char* kTitleView = "Bildinformation - zur Ansicht";
constexpr const char* kTitleEdit = "Bildinformation - in Bearbeitung";

// Numbers as the dialog shows them: shortest form, decimal point.
QString Number(double v, int digits = 6) { return QString::number(v, 'g', digits); }

// One editable value: its field and the unit after it.
struct FieldRow {
    // The object name of the line edit. Edit() finds the field by it, so each name must be unique.
    const char* name;
    const char* label;
    const char* unit;
};
// The rows are in grid order: the first field goes in grid row 3, below type, size and layers, and
// each further one a row lower.
constexpr FieldRow kFields[] = {
    {"exposure", "Belichtungszeit:", "s"},   {"temperature", "Chiptemperatur:", "°C"},
    {"date", "Datum:", ""},                  {"time", "Uhrzeit:", ""},
    {"sidereal", "Sternzeit:", ""},          {"julian", "Juliani. Datum:", ""},
    {"longitude", "Ort:  Länge:", "°W"},     {"latitude", "Breite:", "°N"},
    {"pixelX", "Pixelgröße X:", "µm"},       {"pixelY", "Pixelgröße Y:", "µm"},
};
}  // namespace

// Builds the grid of read-only facts and editable fields, the capture label, the comment box and
// the two buttons. It then attaches to no view, so the window starts empty and disabled.
CImageInfoDlg::CImageInfoDlg(std::uint32_t& windowPoint, QWidget* parent, std::function<void(bool)> lockMainWindow)
    : CToolWindow(kTitleView, windowPoint, parent), m_lock(std::move(lockMainWindow)) {
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Bildtyp:", this), 0, 0);
    m_type = new QLabel(this);
    grid->addWidget(m_type, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Bildgröße:", this), 1, 0);
    m_size = new QLabel(this);
    grid->addWidget(m_size, 1, 1, 1, 2);
    grid->addWidget(new QLabel("Ebenen:", this), 2, 0);
    m_layers = new QLabel(this);
    grid->addWidget(m_layers, 2, 1, 1, 2);
    int row = 3;
    for (const FieldRow& f : kFields) {
        grid->addWidget(new QLabel(f.label, this), row, 0);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(f.name);
        edit->setFixedWidth(110);
        // textEdited fires only for typing, not for setText in Load, so filling the fields never
        // starts editing.
        connect(edit, &QLineEdit::textEdited, this, [this] { SetEditing(true); });
        grid->addWidget(edit, row, 1);
        grid->addWidget(new QLabel(f.unit, this), row, 2);
        ++row;
    }
    // The eight-character limit matches the length OnApply checks for these three fields.
    for (const char* text : {"date", "time", "sidereal"}) Edit(text)->setMaxLength(8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(grid);
    // Capture keywords and where the samples came from (read only).
    m_origin = new QLabel(this);
    m_origin->setObjectName("origin");
    m_origin->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_origin);
    layout->addWidget(new QLabel("Bildkommentare (Max. 71 Zeichen/Zeile):", this));
    m_comments = new QPlainTextEdit(this);
    m_comments->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_comments->setMinimumSize(330, 110);
    // textChanged also fires when Load sets the text, so the m_loading test keeps a reload from
    // starting editing.
    connect(m_comments, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loading) SetEditing(true);
    });
    layout->addWidget(m_comments);
    auto* buttons = new QHBoxLayout;
    m_apply = new QPushButton("Änderungen übernehmen", this);
    m_discard = new QPushButton("Änderungen verwerfen", this);
    for (QPushButton* b : {m_apply, m_discard}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    connect(m_apply, &QPushButton::clicked, this, &CImageInfoDlg::OnApply);
    connect(m_discard, &QPushButton::clicked, this, &CImageInfoDlg::OnDiscard);
    layout->addLayout(buttons);
    // With a fixed-size constraint, the window takes the size its contents ask for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Attach(nullptr);
}

CImageInfoDlg::~CImageInfoDlg() {
    // A window destroyed while editing would otherwise leave the main window locked.
    if (m_editing && m_lock) m_lock(false);
}

// Searches all children by object name and returns null for a name not in kFields.
QLineEdit* CImageInfoDlg::Edit(const char* name) const { return findChild<QLineEdit*>(name); }
QString CImageInfoDlg::TypeText() const { return m_type->text(); }
QString CImageInfoDlg::SizeText() const { return m_size->text(); }
QString CImageInfoDlg::LayersText() const { return m_layers->text(); }
CWinVeloriumDoc* CImageInfoDlg::Document() const { return m_doc; }

void CImageInfoDlg::Attach(CWinVeloriumView* view) {
    m_view = view;
    CWinVeloriumDoc* doc = view ? view->Document() : nullptr;
    if (m_editing && doc == m_doc) return;  // keep what the user is typing
    // Moving to another document, or to none, ends editing. The typed values are dropped and the
    // main window is freed before the new document loads.
    if (m_editing) SetEditing(false);
    // The signal is rewired only when the document changes, so attaching the same document twice
    // does not connect it twice.
    if (m_doc != doc) {
        if (m_doc) disconnect(m_doc, &CWinVeloriumDoc::pictureChanged, this, nullptr);
        // Size, type and overlay follow the document at once (rotation, overlay commands).
        if (doc) connect(doc, &CWinVeloriumDoc::pictureChanged, this, &CImageInfoDlg::OnPictureChanged);
    }
    m_doc = doc;
    Load();
}

void CImageInfoDlg::OnPictureChanged() {
    // m_doc is a QPointer, so it reads null once the document has been destroyed.
    if (!m_doc) return;
    // Values being typed stay; the lines the user cannot edit are shown anew.
    if (m_editing) ShowPictureFacts();
    else Load();
}

// Requires m_doc to be set. Example: a picture with an overlay and a Bayer pattern shows its type
// name followed by " + Overlay", with a second line naming the pattern.
void CImageInfoDlg::ShowPictureFacts() {
    const CPicture& p = m_doc->Picture();
    const PictureHeader& h = p.Header();
    std::string type;
    GetTypeName(&type, &h.type, nullptr, nullptr);
    m_type->setText(QString::fromStdString(type) + (h.hasOverlay ? " + Overlay" : "") +
                    (p.Bayer().IsSet() ? QString::fromStdString("\nBayer-Muster: " + DescribeBayerPattern(p.Bayer()))
                                       : QString()));
    m_size->setText(QString("%1 x %2 Pixel").arg(h.width).arg(h.height));
    m_layers->setText(QString::number(h.layerCount));
}

void CImageInfoDlg::Load() {
    // The flag is set for the whole fill and cleared on both exits, so setting the comment text
    // does not start editing.
    m_loading = true;
    const bool enabled = m_doc != nullptr;
    // Every widget except labels, buttons included, is enabled only while a document is attached.
    for (QWidget* w : findChildren<QWidget*>())
        if (!qobject_cast<QLabel*>(w)) w->setEnabled(enabled);
    if (!m_doc) {
        for (const FieldRow& f : kFields) Edit(f.name)->clear();
        m_comments->clear();
        m_type->clear();
        m_size->clear();
        m_layers->clear();
        m_origin->clear();
        m_origin->hide();
        m_loading = false;
        return;
    }
    const CPicture& p = m_doc->Picture();
    const PictureHeader& h = p.Header();
    const ObservationInfo& info = p.Info();
    ShowPictureFacts();
    // The file's full name and folder on hover over the picture's figures.
    const QString file = m_doc->PathName().isEmpty() ? m_doc->Title() + " (nicht gespeichert)"
                                                     : QDir::toNativeSeparators(m_doc->PathName());
    for (QLabel* label : {m_type, m_size, m_layers}) label->setToolTip(file);
    Edit("exposure")->setText(Number(info.exposureTime));
    Edit("temperature")->setText(Number(info.ccdTemperature));
    Edit("date")->setText(QString::fromUtf8(info.dateObs));
    Edit("time")->setText(QString::fromUtf8(info.timeObs));
    Edit("sidereal")->setText(QString::fromUtf8(info.startTime));
    // Fifteen digits keep a Julian date's fraction. With the default six, 2451545.5 would show as
    // 2.45155e+06.
    Edit("julian")->setText(Number(info.julianDate, 15));
    Edit("longitude")->setText(Number(info.longitude));
    Edit("latitude")->setText(Number(info.latitude));
    Edit("pixelX")->setText(Number(h.pixelWidth));
    Edit("pixelY")->setText(Number(h.pixelHeight));
    QString comments;
    // Each line ends with a newline, so the text ends in one. OnApply drops the empty line this
    // leaves after splitting.
    for (int i = 0; i < info.commentCount; ++i) comments += QString::fromUtf8(info.comments[i]) + "\n";
    m_comments->setPlainText(comments);
    QStringList origin;
    for (const MetadataLine& line : MetadataLines(p))
        origin << QString::fromStdString(line.label) + ": " + QString::fromStdString(line.value);
    m_origin->setText(origin.join('\n'));
    // The capture label is hidden when the picture has no such lines.
    m_origin->setVisible(!origin.isEmpty());
    m_loading = false;
}

void CImageInfoDlg::SetEditing(bool editing) {
    // Returns without effect while loading, when the state does not change, or when editing would
    // start with no document. The lock callback therefore runs only on a real change of state.
    if (m_loading || editing == m_editing || (editing && !m_doc)) return;
    m_editing = editing;
    setWindowTitle(editing ? kTitleEdit : kTitleView);
    if (m_lock) m_lock(editing);
}

// Every field is checked in order before anything is written. The first value out of range or too
// long, for example a latitude of 95, ends the call with false and leaves the document untouched.
bool CImageInfoDlg::OnApply() {
    if (!m_doc) return false;
    double exposure, temperature, julian, longitude, latitude, pixelX, pixelY;
    QString date, time, sidereal;
    if (!CheckDoubleRange(Edit("exposure"), 0, 99999, &exposure) ||
        !CheckDoubleRange(Edit("temperature"), -273, 199, &temperature) ||
        !CheckTextLength(Edit("date"), 8, &date) || !CheckTextLength(Edit("time"), 8, &time) ||
        !CheckTextLength(Edit("sidereal"), 8, &sidereal) ||
        !CheckDoubleRange(Edit("julian"), -1e300, 1e300, &julian) ||
        !CheckDoubleRange(Edit("longitude"), -180, 180, &longitude) ||
        !CheckDoubleRange(Edit("latitude"), -90, 90, &latitude) ||
        !CheckDoubleRange(Edit("pixelX"), 0, 200, &pixelX) || !CheckDoubleRange(Edit("pixelY"), 0, 200, &pixelY))
        return false;
    CPicture& p = m_doc->Picture();
    // The description state is captured before the first change and handed to RecordChange
    // together with the step's name.
    auto before = m_doc->TakeSnapshot(SnapshotScope::Description());
    // Starting from the current record keeps the fields this window does not edit.
    ObservationInfo info = p.Info();
    info.exposureTime = float(exposure);
    info.ccdTemperature = float(temperature);
    info.julianDate = julian;
    info.longitude = float(longitude);
    info.latitude = float(latitude);
    CopyText(info.dateObs, date.toStdString());
    CopyText(info.timeObs, time.toStdString());
    CopyText(info.startTime, sidereal.toStdString());
    info.comments = nullptr;  // the lines are replaced below
    info.commentCount = 0;
    p.SetObservationInfo(&info);
    // Example: "a\nb\n" splits into "a", "b" and an empty string. Only that trailing empty string
    // is removed, empty lines in between are kept, and each kept line is cut to 71 characters.
    QStringList lines = m_comments->toPlainText().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    std::vector<std::string> stored;
    for (const QString& line : lines) stored.push_back(line.left(71).toStdString());
    p.SetComments(stored);
    p.SetPixelSize(float(pixelX), float(pixelY));
    // The record is saved with the picture: the document is modified.
    m_doc->RecordChange("Bildinformation bearbeiten", std::move(before), m_doc->Title());
    SetEditing(false);
    // Reloading shows what was actually stored, such as lines cut to 71 characters and numbers
    // narrowed to float.
    Load();
    return true;
}

void CImageInfoDlg::OnDiscard() {
    // Editing ends first, which frees the main window. Load then refills every field from the
    // unchanged picture.
    SetEditing(false);
    Load();
}

void CImageInfoDlg::hideEvent(QHideEvent* event) {
    // Closing the window drops unfinished changes and frees the main window.
    if (m_editing) OnDiscard();
    CToolWindow::hideEvent(event);
}
