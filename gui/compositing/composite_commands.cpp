/*
 * Implements the composite menu commands and the runs behind them. CompositeCommand may first ask
 * for a user layer count, then prepares the frame's composite dialog and hands over to RunDriver.
 * RunDriver shows the dialog and either passes a list to the reference point dialog or builds.
 * BuildComposite runs the engine under a wait cursor; BuildNight runs calibration and stacking
 * behind one cancellable progress dialog and gathers the engine's messages for the end. Both write
 * into a DocumentTarget, whose documents stay busy until FinishComposite or the target's
 * destructor releases them, while GuiReporter turns the engine's callbacks into message boxes and
 * overlay dialogs.
 */
#include "gui/compositing/composite_commands.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPointer>
#include <QProgressDialog>
#include <QElapsedTimer>
#include <memory>
#include <vector>

#include "core/common/text_exception.h"
#include "core/compositing/composite_engine.h"
#include "core/compositing/night_plan.h"
#include "core/settings/app_settings.h"
#include "gui/app/main_frame.h"
#include "gui/app/velorium_app.h"
#include "gui/compositing/composite_dialog.h"
#include "gui/compositing/overlay_props_dialog.h"
#include "gui/compositing/ref_point_dialog.h"
#include "gui/display/win_velorium_view.h"
#include "gui/image/borrowed_document.h"
#include "gui/image/win_velorium_doc.h"
#include "gui/processing/processing_commands.h"
#include "gui/widgets/range_check.h"
#include "gui/widgets/wait_cursor.h"

namespace {

// "Anzahl der Ebenen eingeben": the layer count of a user-defined composite.
class LayerCountDlg : public QDialog {
public:
    LayerCountDlg(AppSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings) {
        setWindowTitle("Anzahl der Ebenen eingeben");
        setObjectName("LayerCountDlg");
        // The stored count is clamped so an out-of-range setting still starts the field at a valid
        // value. Example: a stored 0 shows as 1.
        m_edit = new QLineEdit(QString::number(std::clamp(settings.m_Reg_nNumberLayers_n, 1, kMaxUserLayers)), this);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto* form = new QFormLayout;
        form->addRow("Anzahl der Ebenen:", m_edit);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
    }
    void accept() override {
        if (!FocusOnOkFirst(this)) return;
        int n = 0;
        // The setting is written only after the range check passes; on failure the dialog stays
        // open. CompositeCommand reads the count back from the settings, not from the dialog.
        if (!CheckIntRange(m_edit, 1, kMaxUserLayers, &n)) return;
        m_settings.m_Reg_nNumberLayers_n = n;
        QDialog::accept();
    }

private:
    AppSettings& m_settings;
    QLineEdit* m_edit;
};

// The run's wait cursor gives way while the user is asked something.
class NormalCursor {
public:
    // Only an override cursor that is actually set gets removed, and the destructor restores the
    // wait cursor only in that case.
    NormalCursor() : m_waiting(QGuiApplication::overrideCursor() != nullptr) {
        if (m_waiting) QGuiApplication::restoreOverrideCursor();
    }
    ~NormalCursor() {
        if (m_waiting) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }

private:
    bool m_waiting;
};

// Linear search of the frame's open documents by picture address. Returns null when the picture
// belongs to no open document, for example one the engine loaded from a file.
CWinVeloriumDoc* DocumentOf(CMainFrame* frame, const CPicture* picture) {
    for (CWinVeloriumDoc* doc : frame->Documents())
        if (&doc->Picture() == picture) return doc;
    return nullptr;
}

// The engine's messages as boxes; open pictures it corrected are marked in
// their documents; overlay images get their properties asked.
class GuiReporter : public CompositeReporter {
public:
    explicit GuiReporter(CMainFrame* frame) : m_frame(frame) {}
    void Message(const std::string& text) override {
        NormalCursor normal;
        QMessageBox::information(m_frame, "VeloriumXP", QString::fromStdString(text));
    }
    bool ConfirmOverlay(OverlayEntry& entry, CPicture& picture) override {
        CWinVeloriumDoc* doc = DocumentOf(m_frame, &picture);
        CWinVeloriumView* view = doc ? doc->CurrentView() : nullptr;
        // The picture's own window, if any, is raised so the user sees which image the properties
        // are for. With no window, the dialog gets a null view and entry.display stays as it was.
        if (view && view->SubWindow()) view->SubWindow()->raise();
        NormalCursor normal;
        COverlayPropsDlg dlg(App().Settings(), view, m_frame);
        // Cancelling returns false and leaves entry unchanged.
        if (dlg.exec() != QDialog::Accepted) return false;
        entry.filter = std::uint16_t(dlg.Filter());
        entry.transparent = dlg.Transparent();
        if (view) entry.display = &view->Display();
        return true;
    }
    CPicture* ShowOverlayImage(const OverlayEntry& entry) override {
        auto shown = std::make_unique<BorrowedDocument>(m_frame, QString::fromStdString(entry.file), true);
        CWinVeloriumDoc* doc = shown->Document();
        if (!doc) return nullptr;
        // The BorrowedDocument is held here so the shown image stays alive until OverlayImageDone
        // for its picture, or until the reporter is destroyed.
        m_overlayImages.push_back(std::move(shown));
        return &doc->Picture();
    }
    void OverlayImageDone(CPicture& picture) override {
        // Removes the holder of this picture, and also any holder whose document has already gone.
        std::erase_if(m_overlayImages, [&picture](const auto& b) {
            return !b->Document() || &b->Document()->Picture() == &picture;
        });
    }
    void PictureCorrected(CPicture& picture, const std::string& suffix) override {
        if (CWinVeloriumDoc* doc = DocumentOf(m_frame, &picture)) {
            // The engine's suffix is appended to the window title, and the document is marked
            // modified so the correction is not lost silently.
            doc->SetTitle(doc->Title() + QString::fromStdString(suffix));
            doc->SetModifiedFlag(true);
            doc->RefreshViews(false);
        }
    }

private:
    CMainFrame* m_frame;
    std::vector<std::unique_ptr<BorrowedDocument>> m_overlayImages;
};

// The composite grows in a visible "Komposit" document: the user watches the
// exposures come in, and the finished picture is already where it belongs.
// The document cannot be closed while the run writes into it.
class DocumentTarget : public CompositeTarget {
public:
    explicit DocumentTarget(CMainFrame* frame) : m_frame(frame) {}
    // QPointer entries turn null when a document is destroyed, so only documents that still exist
    // are released. This also releases documents left busy when a run ends early or throws.
    ~DocumentTarget() override {
        for (CWinVeloriumDoc* doc : m_docs)
            if (doc) doc->SetBusy(false);
    }
    CPicture* Create(const NewDocumentRequest& request) override {
        CWinVeloriumDoc* doc = m_frame->CreateNewDocument(request, kCompositeTitle);
        if (!doc) return nullptr;
        // The busy flag is set before the picture is handed to the engine.
        doc->SetBusy(true);
        m_docs.push_back(doc);
        return &doc->Picture();
    }
    void Discard(CPicture* picture) override {
        if (CWinVeloriumDoc* doc = DocumentOf(m_frame, picture)) {
            // Busy is cleared first so the discarded document can be closed.
            doc->SetBusy(false);
            CloseDocumentWithoutAsking(doc);
        }
    }
    void Changed(CPicture& picture) override {
        CWinVeloriumDoc* doc = DocumentOf(m_frame, &picture);
        if (!doc) return;
        // Scaled anew from the histogram of what is in so far, and drawn at once.
        picture.InvalidateHistogram();
        for (CWinVeloriumView* v : doc->Views()) v->Display().InitFrom(nullptr);
        doc->RefreshViews(false);
        // repaint() paints at once instead of scheduling an update. This way each new exposure
        // appears even though the run holds the thread.
        for (CWinVeloriumView* v : doc->Views()) v->viewport()->repaint();
    }
    CWinVeloriumDoc* DocumentFor(const CPicture* picture) const { return DocumentOf(m_frame, picture); }

private:
    CMainFrame* m_frame;
    QList<QPointer<CWinVeloriumDoc>> m_docs;
};

// The night's run: the composite's boxes, and one progress dialog for the
// whole night whose "Abbrechen" ends the run (the lists stay as they are).
class NightRunReporter : public NightReporter {
public:
    explicit NightRunReporter(CMainFrame* frame)
        : m_gui(frame), m_progress("Nacht wird verarbeitet...", "Abbrechen", 0, 100, frame) {
        m_progress.setWindowTitle("VeloriumXP");
        m_progress.setWindowModality(Qt::WindowModal);
        // Shown at once. Without auto close and reset, the dialog stays at 100 and wasCanceled
        // stays true until Close.
        m_progress.setMinimumDuration(0);
        m_progress.setAutoClose(false);
        m_progress.setAutoReset(false);
        m_progress.setMinimumWidth(420);
        m_progress.setValue(0);
        m_poll.start();
    }
    void Close() { m_progress.close(); }
    // A night runs unattended: its messages are gathered and shown once at the end.
    void Message(const std::string& text) override { m_messages << QString::fromStdString(text); }
    const QStringList& Messages() const { return m_messages; }
    void Overall(int percent, const std::string& step) override {
        m_progress.setLabelText(QString::fromStdString(step));
        m_progress.setValue(percent);
        // Progress steps process events at once.
        Poll(true);
    }
    bool Cancelled() override {
        // Cancel checks process events at most every 50 ms. Example: checks 10 ms apart handle
        // events on roughly every fifth call.
        Poll(false);
        return m_progress.wasCanceled();
    }
    bool ConfirmOverlay(OverlayEntry& entry, CPicture& picture) override { return m_gui.ConfirmOverlay(entry, picture); }
    CPicture* ShowOverlayImage(const OverlayEntry& entry) override { return m_gui.ShowOverlayImage(entry); }
    void OverlayImageDone(CPicture& picture) override { m_gui.OverlayImageDone(picture); }
    void PictureCorrected(CPicture& picture, const std::string& suffix) override {
        m_gui.PictureCorrected(picture, suffix);
    }

private:
    // The window stays alive (and "Abbrechen" clickable) while the night runs on this thread.
    void Poll(bool now) {
        if (!now && m_poll.elapsed() < 50) return;
        m_poll.restart();
        QCoreApplication::processEvents();
    }

    GuiReporter m_gui;
    QProgressDialog m_progress;
    QElapsedTimer m_poll;
    QStringList m_messages;
};

// The finished composite in its document: marked modified, shown with its
// colour weights and LRGB bias, brought to the front; a user type asks for
// its layer names.
CWinVeloriumDoc* FinishComposite(CMainFrame* frame, const CompositeJob& job, CPicture* result,
                                 const DocumentTarget& target) {
    // Returns null when there is no result, or when it is in no open document.
    CWinVeloriumDoc* doc = result ? target.DocumentFor(result) : nullptr;
    if (!doc) return nullptr;
    // Busy is cleared so the finished composite can be closed. The target's destructor would
    // otherwise do the same later.
    doc->SetBusy(false);
    doc->SetModifiedFlag(true);
    result->InvalidateHistogram();
    for (CWinVeloriumView* v : doc->Views()) v->Display().InitFrom(nullptr);
    doc->RefreshViews(false);
    if (CWinVeloriumView* v = doc->CurrentView()) {
        frame->ActivateDocument(doc);
        if (job.type == USERDEFINED_IMAGE) {
            // A user-defined type gets its layer names asked here, once the document is active,
            // and is redrawn afterwards so the new names appear.
            ProcessingCommands::LayerNamesCommand(v);
            doc->RefreshViews(false);
        }
    }
    return doc;
}

}  // namespace

namespace CompositeCommands {

void CompositeCommand(CMainFrame* frame, ImageType type) {
    // While the reference point dialog is open, the command does nothing.
    if (frame->RefPointDialogOpen()) return;
    AppSettings& settings = App().Settings();
    std::uint16_t layers = 0;
    if (type == USERDEFINED_IMAGE) {
        LayerCountDlg dlg(settings, frame);
        if (dlg.exec() != QDialog::Accepted) return;
        // The count comes back through the settings, where LayerCountDlg stored it.
        layers = std::uint16_t(settings.m_Reg_nNumberLayers_n);
    }
    CCompositeDlg* dlg = frame->CompositeDialog();
    // For every type but the user one, layers stays 0 and the dialog's current channel count is
    // passed on. Prepare keeps the existing lists when type and channel count match.
    dlg->Prepare(type, layers ? layers : dlg->Job().channels);
    RunDriver(frame);
}

void RunDriver(CMainFrame* frame) {
    if (frame->RefPointDialogOpen()) return;
    CCompositeDlg* dlg = frame->CompositeDialog();
    dlg->ClearReferenceRun();
    dlg->ShowLists();
    if (dlg->exec() != QDialog::Accepted) return;
    // A reference run hands the chosen list to the reference point dialog and builds nothing.
    if (dlg->ReferenceRunList() != kNoReferenceRun) {
        frame->RefPointDialog()->Start(dlg, dlg->ReferenceRunList());
        return;
    }
    CompositeJob job = dlg->Job();
    // Overlay images of open windows are rendered the way their window shows them.
    for (OverlayEntry& o : job.overlay)
        if (o.picture)
            if (CWinVeloriumDoc* doc = DocumentOf(frame, o.picture)) o.display = doc->CurrentDisplay();
    // Works on a copy, so the displays assigned to overlay entries above never reach the dialog's
    // own job.
    if (dlg->NightSettings().active) BuildNight(frame, job, dlg->NightSettings());
    else BuildComposite(frame, job);
}

CWinVeloriumDoc* BuildNight(CMainFrame* frame, const CompositeJob& job, const NightCalibrationSettings& settings) {
    NightJob night;
    night.composite = job;
    // Masters get at least 64 MB. Example: a job with 32 MB gives 64; one with 200 MB keeps 200.
    night.masterMemoryMB = std::max<std::int32_t>(job.memoryMB, 64);
    try {
        // A settings error is shown and nothing runs.
        night.calibration = settings.Expand();
    } catch (const CTextException& e) {
        QMessageBox::information(frame, "VeloriumXP", QString::fromUtf8(e.what()));
        return nullptr;
    }
    night.cacheFolder = settings.MastersFolder(*night.calibration);
    // Stars are registered automatically with default options only when the setting asks for it.
    if (settings.registerStars) night.autoRegister = RegisterOptions{};
    DocumentTarget target(frame);
    CPicture* result = nullptr;
    NightResult run;
    QStringList messages;
    {
        NightRunReporter reporter(frame);
        try {
            run = RunNight(night, reporter, target, &result);
        } catch (const CTextException& e) {
            // The progress dialog is closed before the warning. The target's destructor then
            // clears the busy flags of whatever was created.
            reporter.Close();
            QMessageBox::warning(frame, "VeloriumXP", QString::fromUtf8(e.what()));
            return nullptr;
        }
        reporter.Close();
        messages = reporter.Messages();
    }
    // On cancel the result is ignored and nothing is finished.
    if (run.cancelled) {
        QMessageBox::information(frame, "VeloriumXP",
                                 QString::fromUtf8(night_messages::kCancelled) +
                                     " Die Listen und Einstellungen bleiben erhalten.");
        return nullptr;
    }
    CWinVeloriumDoc* doc = FinishComposite(frame, job, result, target);
    // What became of every frame: the last line sums up, the log is behind "Details".
    QString text = doc ? "Die Nacht ist gestapelt: " + QString::fromStdString(run.log.empty() ? "" : run.log.back())
                       : QString("Es wurde kein Komposit erstellt.");
    if (!messages.isEmpty()) text += "\n\n" + messages.join('\n');
    QMessageBox box(QMessageBox::Information, "VeloriumXP", text, QMessageBox::Ok, frame);
    QStringList lines;
    for (const std::string& l : run.log) lines << QString::fromStdString(l);
    // Every log line goes behind "Details"; the main text keeps only the summary and the gathered
    // messages.
    box.setDetailedText(lines.join('\n'));
    box.exec();
    return doc;
}

CWinVeloriumDoc* BuildComposite(CMainFrame* frame, const CompositeJob& job) {
    GuiReporter reporter(frame);
    DocumentTarget target(frame);
    CPicture* result = nullptr;
    {
        // The wait cursor's scope closes before FinishComposite, which may open the layer-names
        // dialog.
        WaitCursor wait;
        result = RunComposite(job, reporter, target);
    }
    return FinishComposite(frame, job, result, target);
}

}  // namespace CompositeCommands
