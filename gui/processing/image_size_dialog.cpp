/*
 * Resize dialog and command: four linked fields for width and height in percent and in pixels.
 * RecalculateImageSize keeps them consistent after each finished edit or aspect toggle, and the
 * last edited field decides which values are derived. accept checks the pixel sizes against the
 * picture limits and may ask for confirmation. ResizeCommand then creates a document of that size
 * and resamples the source into it.
 */
#include "gui/processing/image_size_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "gui/app/help_window.h"
#include "core/processing/result_documents.h"
#include "gui/app/main_frame.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/processing_commands.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/wait_cursor.h"
#include "gui/widgets/dialog_buttons.h"

namespace {
// Accepts a comma as the decimal point and rejects infinities and NaN; for example, " 12,5 " reads
// as 12.5.
bool ParseNumber(const QString& text, double* value) {
    QString t = text.trimmed();
    t.replace(',', '.');
    bool ok = false;
    *value = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(*value);
}
}  // namespace

CImageSizeDlg::CImageSizeDlg(int currentWidth, int currentHeight, QWidget* parent)
    : QDialog(parent), m_state(InitialImageSize(currentWidth, currentHeight)) {
    setWindowTitle("Größe / Bining");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QString("Aktuelle Größe: %1 x %2 Pixel").arg(currentWidth).arg(currentHeight), this),
                    0, 0, 1, 3);
    grid->addWidget(new QLabel("Breite", this), 1, 1);
    grid->addWidget(new QLabel("Höhe", this), 1, 2);
    grid->addWidget(new QLabel("Prozent:", this), 2, 0);
    grid->addWidget(new QLabel("Pixel:", this), 3, 0);
    // Field order is percent width, percent height, pixel width, pixel height. The index also
    // serves as the ImageSizeField value and matches the order ShowState uses.
    const int positions[4][2] = {{2, 1}, {2, 2}, {3, 1}, {3, 2}};
    for (int i = 0; i < 4; ++i) {
        m_fields[i] = new QLineEdit(this);
        m_fields[i]->setMaximumWidth(90);
        grid->addWidget(m_fields[i], positions[i][0], positions[i][1]);
        connect(m_fields[i], &QLineEdit::editingFinished, this, [this, i] { FieldEdited(ImageSizeField(i)); });
    }
    m_keepAspect = new QCheckBox("Seitenverhältnis beibehalten", this);
    m_keepAspect->setChecked(m_state.keepAspect);
    connect(m_keepAspect, &QCheckBox::clicked, this, [this](bool on) {
        m_state.keepAspect = on;
        // Recalculates the fields from the last edited one after the aspect switch changes.
        RecalculateImageSize(m_state, m_lastEdited);
        ShowState();
    });
    grid->addWidget(m_keepAspect, 4, 0, 1, 3);
    auto* buttons = MakeOkCancelButtons(this);
    AddHelpButton(buttons, this, kHelpProcessing);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    ShowState();
}

void CImageSizeDlg::ShowState() {
    // Percentages show with one decimal place, pixel counts as integers.
    m_fields[0]->setText(QLocale::c().toString(double(m_state.percentX), 'f', 1));
    m_fields[1]->setText(QLocale::c().toString(double(m_state.percentY), 'f', 1));
    m_fields[2]->setText(QString::number(m_state.width));
    m_fields[3]->setText(QString::number(m_state.height));
}

void CImageSizeDlg::FieldEdited(ImageSizeField field) {
    double v = 0;
    // An entry that cannot be parsed, is zero or negative, or exceeds one million restores the
    // previous display; for example, "-5" leaves every field as it was.
    if (!ParseNumber(m_fields[int(field)]->text(), &v) || v <= 0 || v > 1e6) {
        ShowState();  // not a usable number: back to the last state
        return;
    }
    switch (field) {
    case ImageSizeField::PercentX: m_state.percentX = float(v); break;
    case ImageSizeField::PercentY: m_state.percentY = float(v); break;
    // int(v) drops any fraction, so 640.7 pixels becomes 640.
    case ImageSizeField::Width: m_state.width = int(v); break;
    case ImageSizeField::Height: m_state.height = int(v); break;
    }
    m_lastEdited = field;
    RecalculateImageSize(m_state, field);
    ShowState();
}

void CImageSizeDlg::accept() {
    if (!FocusOnOkFirst(this)) return;
    int w = 0, h = 0;
    // Only the pixel fields are checked; the percentages are not validated here.
    if (!CheckIntRange(m_fields[2], kMinPictureSize, kMaxPictureSize, &w) ||
        !CheckIntRange(m_fields[3], kMinPictureSize, kMaxPictureSize, &h))
        return;
    m_state.width = w;
    m_state.height = h;
    // Large targets need an explicit OK. Cancel keeps the dialog open, with the checked sizes
    // already stored in m_state.
    if (ImageSizeNeedsConfirmation(w, h) &&
        QMessageBox::question(this, windowTitle(), QString::fromStdString(ImageSizeQuestion(w, h)),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    QDialog::accept();
}

namespace ProcessingCommands {

void ResizeCommand(CMainFrame* frame, CWinVeloriumView* view) {
    if (!view) return;
    const CPicture& source = view->Document()->Picture();
    CImageSizeDlg dlg(source.Header().width, source.Header().height, frame);
    if (dlg.exec() != QDialog::Accepted) return;
    const ResultDocument r =
        ResizeResult(source, std::uint16_t(dlg.State().width), std::uint16_t(dlg.State().height));
    CWinVeloriumDoc* doc = frame->CreateNewDocument(r.request, QString::fromStdString(r.title));
    if (!doc) return;
    {
        WaitCursor wait;
        Resample(doc->Picture(), source, 0.0f, nullptr, 0);
    }
    doc->RefreshViews(false);
}

}  // namespace ProcessingCommands
