/*
 * The main window: an MDI area with one sub-window per view, the menus and tool bar, the status
 * bar's pixel readout, full-screen mode, and the opening and closing of documents. Every menu
 * command goes through AddCommand, which keeps the action with its optional enabled and checked
 * tests in m_commands. UpdateActions re-runs those tests after each command, when a menu opens,
 * when the active sub-window changes and when a document's history changes. Most commands act on
 * ActiveView or ActiveDocument, both found from the active sub-window, and the tool manager
 * reattaches the tool windows whenever that view changes.
 */
#include "gui/app/main_frame.h"
#include "gui/app/batch_progress.h"
#include "gui/app/recent_files.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QScreen>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>

#include "gui/analysis/star_commands.h"
#include "gui/analysis/light_curve_dialog.h"
#include "gui/app/child_frame.h"
#include "gui/app/help_window.h"
#include "gui/app/screen_metrics.h"
#include "gui/app/status_progress.h"
#include "gui/app/tool_manager.h"
#include "gui/display/view_clipboard.h"
#include "gui/display/view_print.h"
#include "gui/display/win_velorium_view.h"
#include "gui/formats/doc_manager_ex.h"
#include "gui/image/win_velorium_doc.h"
#include "core/processing/result_documents.h"
#include "gui/processing/picture_commands.h"
#include "gui/processing/colour_balance_commands.h"
#include "gui/processing/debayer_dialog.h"
#include "gui/compositing/master_dialog.h"
#include "gui/processing/processing_commands.h"
#include "gui/app/velorium_app.h"
#include "gui/compositing/composite_commands.h"
#include "gui/compositing/composite_dialog.h"
#include "gui/compositing/lrgb_bias_dialog.h"
#include "gui/compositing/ref_point_dialog.h"

CMainFrame::CMainFrame(CWinVeloriumApp& app) : m_app(app) {
    // The tool manager must exist before the menus are built, because their enabled and checked
    // tests call it.
    m_tools = std::make_unique<CToolManager>(*this, app.Settings());
    setWindowTitle("VeloriumXP");
    setObjectName("MainFrame");
    m_mdi = new QMdiArea(this);
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setBackground(QColor(128, 128, 128));
    setCentralWidget(m_mdi);
    setAcceptDrops(true);
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    m_progress = std::make_unique<StatusProgress>(this);
    // Progress reports go to the status bar object until the destructor clears the sink.
    SetProgressSink(m_progress.get());
    // On each change of the active sub-window, the tools follow the new view, the zoom box shows
    // its zoom and all command states are rechecked. ActiveView is null here when no window is
    // active.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] {
        m_tools->AttachAll(ActiveView());
        ShowZoomOfActiveView();
        UpdateActions();
    });
    UpdateActions();
    InstallHelpKey();
    // The window manager sizes a full-screen window after the request: the
    // picture is fitted again to the room it finally gets.
    m_mdi->viewport()->installEventFilter(this);
    resize(1100, 780);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Acts only in full screen and only when the active view is itself full screen. Every resize
    // of the MDI viewport then fits the picture again.
    if (m_fullScreen && watched == m_mdi->viewport() && event->type() == QEvent::Resize)
        if (CWinVeloriumView* v = ActiveView(); v && v->IsFullScreen()) v->ZoomOptimal(true);
    return QMainWindow::eventFilter(watched, event);
}

CMainFrame::~CMainFrame() {
    // The sink is cleared before m_progress is destroyed with the other members, so no report
    // reaches a freed object.
    SetProgressSink(nullptr);
    m_mdi->disconnect(this);  // the sub-windows close after our actions are gone
    m_commands.clear();
    m_tools.reset();
}

// Adds a menu action and registers it for UpdateActions. An empty `enabled` means always enabled,
// and passing `checked` makes the action checkable with its state read from that test. After the
// handler runs, every command is rechecked, because the command may have changed the view,
// document or settings.
QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, std::function<void()> run,
                                std::function<bool()> enabled, const QKeySequence& key,
                                std::function<bool()> checked) {
    QAction* a = menu->addAction(text);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setCheckable(bool(checked));
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        run();
        UpdateActions();
    });
    m_commands.push_back({a, std::move(enabled), std::move(checked)});
    return a;
}

// A menu entry that always stays disabled: its test always answers false and no handler is
// connected.
QAction* CMainFrame::AddUnavailable(QMenu* menu, const QString& text, const QKeySequence& key) {
    QAction* a = menu->addAction(text);
    if (!key.isEmpty()) a->setShortcut(key);
    m_commands.push_back({a, [] { return false; }, {}});
    return a;
}

// Compares the full text including the ampersand (e.g. "&Neu", not "Neu"). The first registered
// match wins, and null means no match.
QAction* CMainFrame::FindAction(const QString& text) const {
    for (const Command& c : m_commands)
        if (c.action->text() == text) return c.action;
    return nullptr;
}

// Only commands that were given a checked test have their check state set.
void CMainFrame::UpdateActions() {
    for (const Command& c : m_commands) {
        c.action->setEnabled(!c.enabled || c.enabled());
        if (c.checked) c.action->setChecked(c.checked());
    }
}

void CMainFrame::BuildMenus() {
    // These helpers build tests and handlers. onView wraps a view method so that it runs only when
    // a view is active.
    auto hasView = [this] { return ActiveView() != nullptr; };
    auto hasDoc = [this] { return ActiveDocument() != nullptr; };
    auto onView = [this](void (CWinVeloriumView::*method)()) {
        return [this, method] {
            if (CWinVeloriumView* v = ActiveView()) (v->*method)();
        };
    };

    QMenu* file = menuBar()->addMenu("&Datei");
    AddCommand(file, "&Neu", [this] { m_app.OnFileNew(); }, {}, QKeySequence::New);
    AddCommand(file, "Ö&ffnen...", [this] { OpenFiles(CDocManagerEx::PromptOpenFileNames(this)); }, {},
               QKeySequence::Open);
    // If the user cancels the save question, nothing happens. Otherwise the modified flag is
    // cleared and each view of the document closes its sub-window.
    AddCommand(file, "S&chließen", [this] {
        if (CWinVeloriumDoc* d = ActiveDocument()) {
            if (!d->SaveModified()) return;
            d->SetModifiedFlag(false);
            const auto views = d->Views();
            for (CWinVeloriumView* v : views) v->SubWindow()->close();
        }
    }, hasDoc)->setShortcuts(QKeySequence::Close);  // every binding: Ctrl+W as well as Ctrl+F4
    // Save is enabled only for a modified document.
    AddCommand(file, "&Speichern", [this] { ActiveDocument()->DoFileSave(); },
               [this] { return ActiveDocument() && ActiveDocument()->IsModified(); }, QKeySequence::Save);
    AddCommand(file, "Speichern &unter...", [this] { ActiveDocument()->DoSaveAs(); }, hasDoc,
               QKeySequence::SaveAs);
    AddCommand(file, "E&xportieren...", [this] { ActiveDocument()->OnExport(); }, hasDoc,
               QKeySequence(Qt::CTRL | Qt::Key_E));
    AddCommand(file, "Als 32-Bit-FITS (&Gleitkomma) speichern...", [this] { ActiveDocument()->OnSaveFloatFits(); },
               hasDoc);
    file->addSeparator();
    AddCommand(file, "Seite einr&ichten...", [this] { OnFilePageSetup(this, ActiveView()); }, hasView);
    AddCommand(file, "&Drucken...", [this] { OnFilePrint(this, ActiveView()); }, hasView, QKeySequence::Print);
    AddCommand(file, "Seiten&ansicht", [this] { OnFilePrintPreview(this, ActiveView()); }, hasView);
    file->addSeparator();
    QMenu* settings = file->addMenu("Einstellungen");
    AddCommand(settings, "&Speicher...", [this] { m_app.OnMemorySettings(); });
    // Both settings toggle between 0 and 1 in the app settings, and their check marks read the
    // same value back.
    AddCommand(settings, "FITS-&Kopf standardkonform schreiben", [this] {
        std::int32_t& standard = m_app.Settings().m_Reg_Fits_bStandardHeader;
        standard = standard ? 0 : 1;
    }, {}, {}, [this] { return m_app.Settings().m_Reg_Fits_bStandardHeader != 0; });
    AddCommand(settings, "PNG/TIFF-Export mit &16 Bit (Grau- und RGB-Bilder)", [this] {
        std::int32_t& deep = m_app.Settings().m_Reg_Export_b16Bit;
        deep = deep ? 0 : 1;
    }, {}, {}, [this] { return m_app.Settings().m_Reg_Export_b16Bit != 0; });
    file->addSeparator();
    m_recentMenu = file->addMenu("Zuletzt geöffnete Dateien");
    file->addSeparator();
    AddCommand(file, "&Beenden", [this] { close(); }, {}, QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu("&Bearbeiten");
    // Undo and redo of the commands that change a picture in place; the status
    // tip names the step.
    // The tools show the restored picture (size, record, counts) at once.
    QAction* undo = AddCommand(edit, "&Rückgängig", [this] {
        ActiveDocument()->Undo();
        m_tools->AttachAll(ActiveView());
    },
                               [this] { return ActiveDocument() && ActiveDocument()->CanUndo(); }, QKeySequence::Undo);
    QAction* redo = AddCommand(edit, "&Wiederherstellen", [this] {
        ActiveDocument()->Redo();
        m_tools->AttachAll(ActiveView());
    },
                               [this] { return ActiveDocument() && ActiveDocument()->CanRedo(); },
                               QKeySequence(Qt::CTRL | Qt::Key_Y));
    // This replaces the single key given to AddCommand with both Ctrl+Y and Ctrl+Shift+Z.
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // The status tips are set each time the menu opens. They name the step undo or redo would take
    // now, and are empty when there is none.
    connect(edit, &QMenu::aboutToShow, this, [this, undo, redo] {
        CWinVeloriumDoc* d = ActiveDocument();
        undo->setStatusTip(d && d->CanUndo() ? "Rückgängig: " + d->UndoName() : QString());
        redo->setStatusTip(d && d->CanRedo() ? "Wiederherstellen: " + d->RedoName() : QString());
    });
    edit->addSeparator();
    // Copy is enabled only when the active view's HasSelectionAtLeast(10) answers true.
    AddCommand(edit, "&Kopieren", [this] { CopySelection(*ActiveView()); },
               [this] { return ActiveView() && ActiveView()->HasSelectionAtLeast(10); }, QKeySequence::Copy);
    AddCommand(edit, "&Gesamtbild Kopieren", [this] { CopyWholePicture(*ActiveView()); }, hasView);
    AddUnavailable(edit, "E&infügen", QKeySequence::Paste);  // nothing can be pasted
    edit->addSeparator();
    // Removing and adding are exclusive: one is enabled when the picture has an overlay, the other
    // when it has none.
    AddCommand(edit, "&Overlay entfernen", [this] { ActiveDocument()->OnOverlayRemove(); },
               [this] { return ActiveDocument() && ActiveDocument()->Picture().Header().hasOverlay; });
    AddCommand(edit, "leeres Overlay &hinzufügen", [this] { ActiveDocument()->OnOverlayAdd(); },
               [this] { return ActiveDocument() && !ActiveDocument()->Picture().Header().hasOverlay; });

    QMenu* view = menuBar()->addMenu("&Ansicht");
    AddCommand(view, "ver&größern", onView(&CWinVeloriumView::ZoomIn), hasView, QKeySequence::ZoomIn);
    AddCommand(view, "ver&kleinern", onView(&CWinVeloriumView::ZoomOut), hasView, QKeySequence::ZoomOut);
    AddCommand(view, "Pi&xelgröße (100%)", onView(&CWinVeloriumView::ZoomActualSize), hasView,
               QKeySequence(Qt::CTRL | Qt::Key_0));
    AddCommand(view, "&Optimal", [this] { ActiveView()->ZoomOptimal(); }, hasView,
               QKeySequence(Qt::CTRL | Qt::Key_9));
    // Toggling needs an overlay in the picture, and the check mark shows whether the view displays
    // it.
    AddCommand(view, "Overlay an&zeigen", onView(&CWinVeloriumView::ToggleOverlay),
               [this] { return ActiveView() && ActiveDocument()->Picture().Header().hasOverlay; }, {},
               [this] { return ActiveView() && ActiveView()->Display().OverlayVisible(); });
    // Black and white point are set at the view's MenuPoint, a client position.
    AddCommand(view, "&Schwarzpunkt", [this] { ActiveView()->SetBlackPointAtClient(ActiveView()->MenuPoint()); },
               hasView);
    AddCommand(view, "&Weißpunkt", [this] { ActiveView()->SetWhitePointAtClient(ActiveView()->MenuPoint()); },
               hasView);
    view->addSeparator();
    const std::pair<const char*, ToolKind> toolRows[] = {
        {"&Zoomnavigator", ToolKind::ZoomNavigator}, {"Ska&lierung", ToolKind::Scaling},
        {"&Histogramm", ToolKind::Histogram},        {"&Photometrie", ToolKind::Photometry},
        {"Bild&informationen...", ToolKind::ImageInfo}};
    // Each tool row toggles its tool, is disabled while the tools are hidden, and is checked as
    // the tool manager reports.
    for (const auto& [text, kind] : toolRows)
        AddCommand(view, text, [this, kind] { m_tools->ToggleTool(kind); }, [this] { return !m_tools->ToolsHidden(); },
                   {}, [this, kind] { return m_tools->IsChecked(kind); });
    AddCommand(view, "Tools &ausblenden", [this] { m_tools->ToggleHideTools(); }, {}, {},
               [this] { return m_tools->ToolsHidden(); });
    AddCommand(view, "&Photometrie hier fixieren", [this] {
        CWinVeloriumView* v = ActiveView();
        // The menu point is turned from client into image coordinates before photometry is fixed
        // there. The command needs the photometry tool to be shown.
        const ImagePoint p = v->Display().ClientToImage(v->MenuPoint().x(), v->MenuPoint().y());
        m_tools->FixPhotometry(v, p.x, p.y);
    }, [this] { return ActiveView() && m_tools->IsShown(ToolKind::Photometry); });
    // Both LRGB bias commands are enabled only for an LRGB picture.
    auto isLrgb = [this] { return ActiveView() && ActiveDocument()->Picture().Header().type == LRGB_IMAGE; };
    AddCommand(view, "LRGB-Bias Werte setzen...", [this] { LrgbBiasCommand(ActiveView(), false); }, isLrgb);
    AddCommand(view, "&LRGB Bias hier ermitteln...", [this] { LrgbBiasCommand(ActiveView(), true); }, isLrgb);
    view->addSeparator();
    // The two ways into full screen are offered only with a view and outside full screen. The way
    // out is offered only inside.
    AddCommand(view, "Haupt&bildschirm", [this] { FullScreen(false); }, [this, hasView] { return hasView() && !m_fullScreen; },
               QKeySequence(Qt::Key_F11));
    AddCommand(view, "&Alle Bildschirme nutzen", [this] { FullScreen(true); },
               [this, hasView] { return hasView() && !m_fullScreen; });
    AddCommand(view, "&Vollbildansicht beenden", [this] { EndFullScreen(); }, [this] { return m_fullScreen; });
    view->addSeparator();
    AddCommand(view, "Abbildungs&vorschrift bearbeiten...",
               [this] { ProcessingCommands::LayerNamesCommand(ActiveView()); },
               [this] { return ActiveView() && ActiveDocument()->Picture().Header().type == USERDEFINED_IMAGE; });
    view->addSeparator();
    AddCommand(view, "&Symbolleiste", [this] {
        for (QToolBar* t : findChildren<QToolBar*>()) t->setVisible(!t->isVisible());
    }, {}, {}, [this] {
        const auto bars = findChildren<QToolBar*>();
        return !bars.isEmpty() && bars.first()->isVisible();
    });
    AddCommand(view, "S&tatusleiste", [this] { statusBar()->setVisible(!statusBar()->isVisible()); }, {}, {},
               [this] { return statusBar()->isVisible(); });

    QMenu* image = menuBar()->addMenu("B&ild");
    // A conversion is offered only when the picture is not already of the target type.
    auto typeIsNot = [this](ImageType t) {
        return [this, t] { return ActiveView() && ActiveDocument()->Picture().Header().type != t; };
    };
    AddCommand(image, "&Größe / Bining ...", [this] { ProcessingCommands::ResizeCommand(this, ActiveView()); }, hasView);
    AddCommand(image, "&Ausschnitt", [this] { PictureCommands::CropSelection(this, ActiveView()); },
               [this] { return PictureCommands::CanCrop(ActiveView()); });
    QMenu* mirror = image->addMenu("&Spiegeln");
    AddCommand(mirror, "&Horizontal", [this] { PictureCommands::MirrorDocument(ActiveDocument(), true); }, hasDoc);
    AddCommand(mirror, "&Vertikal", [this] { PictureCommands::MirrorDocument(ActiveDocument(), false); }, hasDoc);
    QMenu* rotate = image->addMenu("D&rehen");
    AddCommand(rotate, "90° &Rechts", [this] { PictureCommands::RotateDocument(ActiveDocument(), 1); }, hasDoc,
               QKeySequence(Qt::CTRL | Qt::Key_R));
    AddCommand(rotate, "90° &Links", [this] { PictureCommands::RotateDocument(ActiveDocument(), 2); }, hasDoc,
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    AddCommand(rotate, "180° (&Kopfstehend)", [this] { PictureCommands::RotateDocument(ActiveDocument(), 0); },
               hasDoc);
    QMenu* convert = image->addMenu("&Konvertieren");
    AddCommand(convert, "&Graubild...", [this] { ProcessingCommands::GrayCommand(this, ActiveView()); },
               typeIsNot(BW_IMAGE));
    AddCommand(convert, "&RGB", [this] { PictureCommands::ConvertToRgbDocument(this, ActiveView()); },
               typeIsNot(RGB_IMAGE));
    AddCommand(image, "Bild in &Einzelebenen auftrennen", [this] { PictureCommands::SplitIntoLayers(this, ActiveView()); },
               typeIsNot(BW_IMAGE));
    AddCommand(image, "&Farbbild aus Rohdaten entwickeln...",
               [this] { ProcessingCommands::DebayerCommand(this, ActiveView()); },
               [this] { return ProcessingCommands::CanDebayer(ActiveView()); });
    QMenu* balance = image->addMenu("Farbabg&leich");
    AddCommand(balance, "Himmels&hintergrund neutralisieren...",
               [this] { ProcessingCommands::ColourBalanceCommand(this, ActiveView(), false); },
               [this] { return ProcessingCommands::CanBalanceColour(ActiveView()); });
    AddCommand(balance, "&Weißabgleich aus Auswahl (Stern oder Region)...",
               [this] { ProcessingCommands::ColourBalanceCommand(this, ActiveView(), true); },
               [this] { return ProcessingCommands::CanBalanceColour(ActiveView()); });

    QMenu* filter = menuBar()->addMenu("Fi&lter");
    // Each filter needs a picture of at least the size given to it, as
    // ProcessingCommands::PictureAtLeast judges.
    auto atLeast = [this](int size) { return [this, size] { return ProcessingCommands::PictureAtLeast(ActiveView(), size); }; };
    AddCommand(filter, "&Hochpassfilter (schärfung) ...",
               [this] { ProcessingCommands::MaskFilterCommand(this, ActiveView(), true); }, atLeast(kMinSizeMaskFilters));
    AddCommand(filter, "&Tiefpassfilter (glättung) ...",
               [this] { ProcessingCommands::MaskFilterCommand(this, ActiveView(), false); }, atLeast(kMinSizeMaskFilters));
    AddCommand(filter, "&Spezialfilter (Kontur, Relief, ...) ...",
               [this] { ProcessingCommands::SpecialFilterCommand(this, ActiveView()); }, atLeast(kMinSizeSmallFilters));
    AddCommand(filter, "&Rauschfilter...", [this] { ProcessingCommands::NoiseFilterCommand(this, ActiveView()); },
               atLeast(kMinSizeSmallFilters));
    AddCommand(filter, "&Unscharfe Maske...", [this] { ProcessingCommands::UnsharpMaskCommand(this, ActiveView()); },
               atLeast(kMinSizeMaskFilters));

    QMenu* actions = menuBar()->addMenu("A&ktionen");
    AddCommand(actions, "&Dunkelstrom / Flatfieldkorrektur ...",
               [this] { ProcessingCommands::DarkFlatCommand(ActiveView()); }, hasView);
    AddCommand(actions, "&Fehlerpixel ersetzen...", [this] { ProcessingCommands::CosmeticCommand(ActiveView()); },
               hasView);
    AddCommand(actions, "&Masterbild erstellen...", [this] { MasterCommands::MasterCommand(this); });
    // A repair needs a selection one pixel thick along the defect.
    AddCommand(actions, "&Zeile reparieren", [this] { ProcessingCommands::RepairCommand(ActiveView(), false); },
               [this] { return ProcessingCommands::CanRepair(ActiveView(), false); })
        ->setStatusTip("Wählen Sie die defekte Zeile als ein Pixel hohen Rahmen aus");
    AddCommand(actions, "&Spalte reparieren", [this] { ProcessingCommands::RepairCommand(ActiveView(), true); },
               [this] { return ProcessingCommands::CanRepair(ActiveView(), true); })
        ->setStatusTip("Wählen Sie die defekte Spalte als ein Pixel breiten Rahmen aus");
    actions->addSeparator();
    AddCommand(actions, "S&terne markieren", [this] { StarCommands::MarkStars(ActiveView()); }, hasView);
    AddCommand(actions, "Sternmarkierungen ins &Overlay übernehmen",
               [this] { StarCommands::KeepMarksInOverlay(ActiveView()); },
               [this] { return StarCommands::HasMarks(ActiveView()); });
    AddCommand(actions, "Sternmarkierungen &entfernen", [this] { StarCommands::RemoveMarks(ActiveView()); },
               [this] { return StarCommands::HasMarks(ActiveView()); });
    actions->addSeparator();
    AddCommand(actions, "&Lichtkurve...", [this] { LightCurveCommands::Open(this); });
    QMenu* composite = actions->addMenu("&Komposit / Summenbild erstellen");
    const std::pair<const char*, ImageType> compositeRows[] = {{"&Graubild...", BW_IMAGE},
                                                               {"&RGB...", RGB_IMAGE},
                                                               {"&LRGB...", LRGB_IMAGE},
                                                               {"&CMY...", CMY_IMAGE},
                                                               {"&Benutzer...", USERDEFINED_IMAGE}};
    // There is one composite command per image type, and all of them are disabled while the
    // reference point dialog is running.
    for (const auto& [text, type] : compositeRows)
        AddCommand(composite, text, [this, type] { CompositeCommands::CompositeCommand(this, type); },
                   [this] { return !RefPointDialogOpen(); });
    // The reference point commands live in the view's context menu only.
    QMenu* refMenu = new QMenu(this);
    // Item i passes index i - 1 to the reference search. It is enabled only while the dialog runs
    // for the active view and that view has at least i markers. With two markers, items 1 and 2
    // are enabled, 3 and 4 not.
    for (int i = 1; i <= 4; ++i)
        AddCommand(refMenu, QString("Referenzposition %1 hier setzen/suchen").arg(i), [this, i] {
            CWinVeloriumView* v = ActiveView();
            const ImagePoint p = v->Display().ClientToImage(v->MenuPoint().x(), v->MenuPoint().y());
            RefPointDialog()->SearchPoint(i - 1, p.fx, p.fy);
        }, [this, i] {
            return RefPointDialogOpen() && ActiveView() && ActiveView() == m_refPoints->ShownView() &&
                   ActiveView()->ReferenceMarkerCount() >= i;
        });

    QMenu* window = menuBar()->addMenu("&Fenster");
    AddCommand(window, "&Neues Fenster", [this] { CreateView(ActiveDocument()); }, hasDoc);
    AddCommand(window, "&Überlappend", [this] { m_mdi->cascadeSubWindows(); },
               [this] { return !m_mdi->subWindowList().isEmpty(); });
    AddCommand(window, "Neben&einander", [this] { m_mdi->tileSubWindows(); },
               [this] { return !m_mdi->subWindowList().isEmpty(); });
    AddCommand(window, "Fenster Anordnen", [this] { ArrangeWindows(); });
    AddCommand(window, "Tools an&docken", [this] { m_tools->DockAll(); });
    window->addSeparator();
    // Closing all needs an active view and at least two documents.
    AddCommand(window, "Alle Sc&hließen", [this] { CloseAllDocuments(); },
               [this] { return ActiveView() && Documents().size() >= 2; });
    AddCommand(window, "Ansichten &Schließen", [this] { ActiveDocument()->OnCloseOtherViews(ActiveView()); },
               [this] { return ActiveDocument() && ActiveDocument()->Views().size() >= 2; });
    // The open windows, numbered, the active one checked.
    QAction* listStart = window->addSeparator();
    // Each time the menu opens, the entries after the separator are removed and rebuilt from the
    // current sub-windows. deleteLater keeps a removed action alive until control returns to the
    // event loop.
    connect(window, &QMenu::aboutToShow, this, [this, window, listStart] {
        const QList<QAction*> actions = window->actions();
        for (int i = int(actions.indexOf(listStart)) + 1; i < actions.size(); ++i) {
            window->removeAction(actions[i]);
            actions[i]->deleteLater();
        }
        const QList<QMdiSubWindow*> subs = m_mdi->subWindowList();
        // Only the first nine sub-windows are listed, numbered &1 to &9 so that each has a
        // mnemonic.
        for (int i = 0; i < subs.size() && i < 9; ++i) {
            QAction* a = window->addAction(QString("&%1 %2").arg(i + 1).arg(subs[i]->windowTitle()));
            a->setCheckable(true);
            a->setChecked(subs[i] == m_mdi->activeSubWindow());
            QMdiSubWindow* sub = subs[i];
            connect(a, &QAction::triggered, this, [this, sub] { m_mdi->setActiveSubWindow(sub); });
        }
    });

    QMenu* help = menuBar()->addMenu("&Hilfe");
    // ShowHelp turns 0 into the contents page.
    AddCommand(help, "&Hilfethemen", [this] { ShowHelp(0); }, {}, QKeySequence::HelpContents);
    AddCommand(help, "Help &Wizard", [this] { m_tools->ToggleTool(ToolKind::HelpWizard); }, {}, {},
               [this] { return m_tools->IsChecked(ToolKind::HelpWizard); });
    help->addSeparator();
    AddCommand(help, "Inf&o über VeloriumXP...", [this] { m_app.OnAppAbout(); });
    // Every menu under the menu bar, submenus included, rechecks all command states as it opens.
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateActions);
}

void CMainFrame::BuildToolBar() {
    QToolBar* bar = addToolBar("Symbolleiste");
    bar->setObjectName("MainToolBar");
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setEditable(true);
    m_zoomBox->addItems({"Optimal", "10%", "25%", "50%", "75%", "100%", "200%", "400%"});
    // Index 5 is "100%". The box stays disabled until a view is active.
    m_zoomBox->setCurrentIndex(5);
    m_zoomBox->setMinimumContentsLength(8);
    m_zoomBox->setToolTip("Geben Sie den gewünschten Zoom ein, oder wählen Sie Ihn aus der Liste");
    m_zoomBox->setStatusTip("Geben Sie den gewünschten Zoom ein, oder wählen Sie Ihn aus der Liste");
    m_zoomBox->setEnabled(false);  // until a view is active
    bar->addWidget(m_zoomBox);
    // Choosing an entry and finishing typed text both apply the zoom. OnZoomBoxEdited does nothing
    // when no view is active.
    connect(m_zoomBox, &QComboBox::textActivated, this, &CMainFrame::OnZoomBoxEdited);
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this, &CMainFrame::OnZoomBoxEdited);
}

void CMainFrame::BuildStatusBar() {
    const char* initial[5] = {"R= ", "G= ", "B= ", "x = ", "y = "};
    for (int i = 0; i < 5; ++i) {
        m_panes[i] = new QLabel(initial[i], this);
        // Each of the five panes (three colour values, x and y) is at least as wide as "R= -32768"
        // plus 8 pixels.
        m_panes[i]->setMinimumWidth(fontMetrics().horizontalAdvance("R= -32768") + 8);
        m_panes[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addPermanentWidget(m_panes[i]);
    }
    statusBar()->showMessage("Bereit");
}

// Fills the five panes. ClearPixelReadout puts back the bare labels.
void CMainFrame::SetPixelReadout(int r, int g, int b, int x, int y) {
    m_panes[0]->setText(QString("R= %1").arg(r));
    m_panes[1]->setText(QString("G= %1").arg(g));
    m_panes[2]->setText(QString("B= %1").arg(b));
    m_panes[3]->setText(QString("x = %1").arg(x));
    m_panes[4]->setText(QString("y = %1").arg(y));
}

void CMainFrame::ClearPixelReadout() {
    const char* initial[5] = {"R= ", "G= ", "B= ", "x = ", "y = "};
    for (int i = 0; i < 5; ++i) m_panes[i]->setText(initial[i]);
}

// The menu is rebuilt from the app's recent-file list each time. Each tooltip holds the full path,
// while the menu text comes from RecentFileLabels; the tenth entry reads "10 name", without a
// mnemonic.
void CMainFrame::RebuildRecentFilesMenu() {
    m_recentMenu->clear();
    const QStringList files = m_app.RecentFiles();
    const QStringList labels = RecentFileLabels(files);
    for (int i = 0; i < files.size(); ++i) {
        // Mnemonics 1 … 9, then none.
        QAction* a = m_recentMenu->addAction(i < 9 ? QString("&%1 %2").arg(i + 1).arg(labels[i])
                                                   : QString("%1 %2").arg(i + 1).arg(labels[i]));
        a->setToolTip(files[i]);
        const QString path = files[i];
        connect(a, &QAction::triggered, this, [this, path] { OpenFiles({path}); });
    }
    m_recentMenu->setEnabled(!files.isEmpty());
}

// Every file is tried even after a failure, because OpenDocumentFile is called before ok is read.
// The result is false if any file failed, and the progress bar advances before each file.
bool CMainFrame::OpenFiles(const QStringList& files) {
    bool ok = true;
    BatchProgress progress("Dateien öffnen", int(files.size()));  // one bar for the lot
    for (const QString& f : files) {
        progress.NextStep();
        ok = OpenDocumentFile(f) != nullptr && ok;
    }
    return ok;
}

// Returns null without a document, or when the view's initial update fails for lack of memory, in
// which case the new frame is closed again.
CWinVeloriumView* CMainFrame::CreateView(CWinVeloriumDoc* doc) {
    if (!doc) return nullptr;
    auto* view = new CWinVeloriumView(doc, this);
    auto* frame = new CChildFrame(view);
    m_mdi->addSubWindow(frame);
    if (!view->InitialUpdate()) {
        QMessageBox::warning(this, "VeloriumXP", "Für diese Aktion steht zu wenig Speicher zur Verfügung!");
        frame->close();
        return nullptr;
    }
    connect(view, &CWinVeloriumView::zoomChanged, this, &CMainFrame::ShowZoomOfActiveView);
    // Ctrl+Z works at once after a change made outside the menus (a tool's "Übernehmen").
    connect(doc, &CWinVeloriumDoc::historyChanged, this, &CMainFrame::UpdateActions, Qt::UniqueConnection);
    frame->show();
    view->FitFrame();
    // Fitted windows sit in the middle; each further one steps down and
    // right from there, so that none hides another.
    const int step = 24 * ((m_mdi->subWindowList().size() - 1) % 10);
    const QSize area = m_mdi->viewport()->size();
    // Example: with three sub-windows the step is 48 pixels, and the eleventh gets 0 again.
    // Clamping keeps the frame inside the viewport, at 0 when the frame is larger than the
    // viewport.
    frame->move(std::clamp(frame->x() + step, 0, std::max(0, area.width() - frame->width())),
                std::clamp(frame->y() + step, 0, std::max(0, area.height() - frame->height())));
    view->Refresh(false);
    view->setFocus();
    UpdateActions();
    return view;
}

CWinVeloriumDoc* CMainFrame::FindDocument(const QString& path) const {
    // Canonical paths let different names for one file compare equal. The canonical path is empty
    // when the file does not exist, and documents never saved have no path and are skipped.
    const QString wanted = QFileInfo(path.trimmed()).canonicalFilePath();
    if (wanted.isEmpty()) return nullptr;
    for (CWinVeloriumDoc* doc : Documents())
        if (!doc->PathName().isEmpty() && QFileInfo(doc->PathName()).canonicalFilePath() == wanted) return doc;
    return nullptr;
}

void CMainFrame::ActivateDocument(CWinVeloriumDoc* doc) {
    // Does nothing without a current view or sub-window. A minimized window is restored before it
    // is activated.
    CWinVeloriumView* view = doc ? doc->CurrentView() : nullptr;
    if (!view || !view->SubWindow()) return;
    if (view->SubWindow()->isMinimized()) view->SubWindow()->showNormal();
    m_mdi->setActiveSubWindow(view->SubWindow());
    view->setFocus();
}

CWinVeloriumDoc* CMainFrame::OpenDocumentFile(const QString& path, bool quiet) {
    // A file that is open already is not read a second time: its window comes to the front.
    if (CWinVeloriumDoc* open = FindDocument(path)) {
        ActivateDocument(open);
        // A file that is already open is still passed to the recent-file list.
        m_app.AddRecentFile(open->PathName());
        return open;
    }
    auto* doc = new CWinVeloriumDoc;
    // A document that fails to load is deleted here and null is returned. `quiet` is passed
    // through to loading.
    if (!doc->OnOpenDocument(path, quiet)) {
        delete doc;
        return nullptr;
    }
    // The file enters the recent list once it has been read, before its view is made.
    m_app.AddRecentFile(doc->PathName());
    if (!CreateView(doc)) return nullptr;
    return doc;
}

CWinVeloriumDoc* CMainFrame::CreateNewDocument(const NewDocumentRequest& request, const QString& title) {
    auto* doc = new CWinVeloriumDoc;
    // Untitled pictures are numbered Bild1, Bild2 and so on. The counter advances even when
    // creation then fails.
    const QString name = title.isEmpty() ? QString("Bild%1").arg(++m_untitledCount) : title;
    if (!doc->OnNewDocument(request, name)) {
        delete doc;
        return nullptr;
    }
    if (!CreateView(doc)) return nullptr;
    return doc;
}

CCompositeDlg* CMainFrame::CompositeDialog() {
    // The dialog is made on first use and kept in the member for later calls, as is the reference
    // point dialog below.
    if (!m_composite) m_composite = new CCompositeDlg(this, m_app.Settings());
    return m_composite;
}

CRefPointDlg* CMainFrame::RefPointDialog() {
    if (!m_refPoints) m_refPoints = new CRefPointDlg(this, m_app.Settings());
    return m_refPoints;
}

// Open means made and running, so a dialog never made counts as closed.
bool CMainFrame::RefPointDialogOpen() const { return m_refPoints && m_refPoints->IsRunning(); }

CWinVeloriumView* CMainFrame::ActiveView() const {
    QMdiSubWindow* sub = m_mdi->activeSubWindow();
    // A sub-window that is not a CChildFrame gives no view.
    auto* frame = qobject_cast<CChildFrame*>(sub);
    return frame ? frame->View() : nullptr;
}

CWinVeloriumDoc* CMainFrame::ActiveDocument() const {
    CWinVeloriumView* v = ActiveView();
    return v ? v->Document() : nullptr;
}

QList<CWinVeloriumDoc*> CMainFrame::Documents() const {
    // Each document is listed once even with several views, in sub-window order.
    QList<CWinVeloriumDoc*> docs;
    // Windows that were closed are deleted later; their documents are gone already.
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (auto* frame = qobject_cast<CChildFrame*>(sub))
            if (!frame->View()->IsClosing() && !docs.contains(frame->View()->Document()))
                docs << frame->View()->Document();
    return docs;
}

void CMainFrame::ShowZoomOfActiveView() {
    CWinVeloriumView* v = ActiveView();
    m_zoomBox->setEnabled(v != nullptr);
    if (v) m_zoomBox->setEditText(v->ZoomText());
}

void CMainFrame::OnZoomBoxEdited() {
    if (CWinVeloriumView* v = ActiveView()) v->ApplyZoomText(m_zoomBox->currentText());
}

void CMainFrame::FullScreen(bool allMonitors) {
    CWinVeloriumView* v = ActiveView();
    // Ignored when already in full screen or without an active view. The window's geometry and
    // maximized state are saved for EndFullScreen.
    if (m_fullScreen || !v) return;
    m_savedGeometry = saveGeometry();
    m_savedMaximized = isMaximized();
    m_fullScreen = true;
    // The picture alone: the tool windows go the way "Tools ausblenden" takes
    // them and come back when full screen ends.
    m_toolsHiddenForFullScreen = !m_tools->ToolsHidden();
    // The flag records only what full screen hid itself, so EndFullScreen brings the tools back
    // only if they were visible before.
    if (m_toolsHiddenForFullScreen) m_tools->HideTools();
    // The help wizard is closed rather than hidden, and it is reopened afterwards if it was shown.
    m_wizardHiddenForFullScreen = m_tools->IsShown(ToolKind::HelpWizard);
    if (m_wizardHiddenForFullScreen) m_tools->CloseTool(ToolKind::HelpWizard);
    for (QToolBar* t : findChildren<QToolBar*>()) t->hide();
    statusBar()->hide();
    menuBar()->hide();
    QScreen* screen = QGuiApplication::primaryScreen();
    // All-monitors mode needs at least two screens. It makes the window frameless and spreads it
    // over the virtual geometry of the primary screen. Otherwise the window goes to ordinary full
    // screen.
    if (allMonitors && QGuiApplication::screens().size() >= 2) {
        setWindowFlag(Qt::FramelessWindowHint, true);
        setGeometry(screen->virtualGeometry());
        show();
    } else {
        showFullScreen();
    }
    v->EnterFullScreen();
    UpdateActions();
}

void CMainFrame::EndFullScreen() {
    if (!m_fullScreen) return;
    m_fullScreen = false;
    // The active view leaves full screen first, then any other view still in it.
    if (CWinVeloriumView* v = ActiveView()) v->LeaveFullScreen();
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (auto* frame = qobject_cast<CChildFrame*>(sub))
            if (frame->View()->IsFullScreen()) frame->View()->LeaveFullScreen();
    setWindowFlag(Qt::FramelessWindowHint, false);
    menuBar()->show();
    for (QToolBar* t : findChildren<QToolBar*>()) t->show();
    statusBar()->show();
    // showNormal comes before restoreGeometry so that the saved geometry applies to a normal
    // window. The maximized state is then put back separately.
    showNormal();
    restoreGeometry(m_savedGeometry);
    if (m_savedMaximized) showMaximized();
    // The tools come back only if full screen hid them and they are still hidden, so tools the
    // user has shown again meanwhile are left alone.
    if (m_toolsHiddenForFullScreen && m_tools->ToolsHidden()) m_tools->ShowTools();
    if (m_wizardHiddenForFullScreen) m_tools->OpenTool(ToolKind::HelpWizard);
    m_toolsHiddenForFullScreen = m_wizardHiddenForFullScreen = false;
    UpdateActions();
}

void CMainFrame::ShowHelp(int context) {
    HelpWindow::Show(this, context == 0 ? kHelpContents : context);
}

bool CMainFrame::CloseAllDocuments() {
    // One question may answer for every unsaved picture ("Ja, alle" / "Nein, alle").
    // Closed windows are deleted later, so the answer of each close decides;
    // "Abbrechen" on one document keeps it and the rest open.
    CloseAllScope together(Documents());
    const QList<QMdiSubWindow*> subs = m_mdi->subWindowList();
    // Stops at the first sub-window that refuses to close. The ones before it stay closed.
    for (QMdiSubWindow* sub : subs)
        if (!sub->close()) return false;
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Ending full screen first reopens the tools and the wizard it hid, so the tool bits saved
    // below include them.
    EndFullScreen();
    if (!CloseAllDocuments()) {
        event->ignore();  // a document refused to close (unsaved changes kept)
        return;
    }
    // The tools open now reopen at the next start; each keeps its position.
    AppSettings& s = m_app.Settings();
    s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN = m_tools->OpenBits(s.m_Reg_Tools_bIn_bPh_bHi_bSk_bZN);
    m_tools->CloseAll();
    event->accept();
}

QStringList CMainFrame::DroppedFiles(const QMimeData* data) {
    QStringList files;
    // Only local file URLs count, and ExpandDroppedFolders builds the final list from them.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return ExpandDroppedFolders(files);
}

void CMainFrame::ArrangeWindows() {
    m_tools->ArrangeWindows(ToolScreenSize().width());
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted only if it yields at least one file.
    if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    // Dropped files open through OpenFiles, with one progress bar for all of them.
    OpenFiles(DroppedFiles(event->mimeData()));
    event->acceptProposedAction();
}
