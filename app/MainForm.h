// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window TMainForm1: it owns the application state, and every user
// command is one of its parameterless slots, named as the command.  The slots
// are thin: the logic lives in the subsystem folders.
#include "ChannelWindows.h"
#include "DlgGroupProg.h"
#include "Discovery.h"
#include "Services.h"
#include "Settings.h"
#include "TextCheck.h"
#include "SharedBuffers.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QFocusEvent;
class QKeyEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QTimer;
class QWidget;

namespace korlin {

class PollLog;
class TDlgGroupProg;
class TForm2;
class TracedClock;
class TrafficTap;
class TrafficWindow;
class TrendWindow;
class UpDown;
struct PollSample;

class TMainForm1 : public QMainWindow, public DlgGroupProgHost {
    Q_OBJECT
public:
    explicit TMainForm1(Services& services, QWidget* parent = nullptr);
    ~TMainForm1() override;

    // Designed size of the client area.
    static constexpr int kClientWidth = 1014;
    static constexpr int kClientHeight = 990;
    static constexpr const char* kCaption = "Korlin.";
    static constexpr const char* kHelpFile = "Help9327/S9327.hlp";
    static constexpr const char* kCheckFile = "ProgFiles/pv34.shc";

    // The menu items and top-level menus by their resource names.
    QAction* action(const std::string& name) const;
    QMenu* menu(const std::string& name) const;

    AppSettings& settings() { return settings_; }
    // The designed client area (in a scroll area on a small screen).
    QWidget* clientArea() const { return client_; }
    QScrollArea* scrollArea() const { return scroll_; }
    SharedBuffers* buffers() const { return buffers_.get(); }
    Services& services() { return services_; }
    PortState& portState() { return portState_; }
    QLabel* statusPanel(int i) const { return i == 0 ? panel0_ : panel1_; }
    // The tools: trends, the poll log, the line's traffic.
    TrendWindow* trendWindow() const { return trend_; }
    TrafficWindow* trafficWindow() const { return trafficWindow_; }
    TrafficTap& traffic() { return *traffic_; }
    PollLog& pollLog() { return *pollLog_; }
    QLabel* logPanel() const { return logPanel_; }
    QLabel* answerPanel() const { return answerPanel_; }
    // The service or parameter value last clicked, in full (read-only, to copy).
    QLineEdit* valueLine() const { return valueLine_; }
    // Starts the poll log into path (the menu asks for the file first).
    void startPollLog(const std::string& path);
    // True once the application has been told to end.
    bool terminated() const { return terminated_; }
    bool endedByAgent() const { return endedByAgent_; }
    int buffersAllocated() const { return buffersAllocated_; }
    int buffersReleased() const { return buffersReleased_; }
    int SelKan() const { return SelKan_; }
    bool RabCycleOn() const { return RabCycleOn_; }
    int PollCount() const { return PollCount_; }
    bool SluCycleOn() const { return SluCycleOn_; }
    const std::string& SluText() const { return SluText_; }
    int KanFirst() const { return KanFirst_; }
    const std::string& RabText() const { return RabText_; }
    // Channel window R<ch> (1..216), null before the windows exist.
    QLineEdit* R(int ch) const;
    QLineEdit* S(int j) const;
    QLineEdit* Sl(int j) const;
    // The splash while the start-up runs (null otherwise); its last position.
    TForm2* splash() const { return splash_; }
    // The start-up's splash steps: position, text (empty when unchanged) and virtual time.
    struct SplashStep {
        int position;
        std::string text;
        int64_t atUs;
    };
    const std::vector<SplashStep>& splashSteps() const { return splashSteps_; }
    std::vector<int> splashPositions() const;
    // The decoding and painting half of the working-channel poll (on RabBuf as it is).
    void paintWorkingChannels(std::span<const uint32_t> lineErrors);
    void showAnswerTrust(bool answered, bool trusted, const std::string& why);
    // The same halves of the two service views (on SluBuf as it is).
    void paintServiceChannels();
    void paintAllParameters();
    // A line at the end of the service cycle's event list (the oldest lines
    // go beyond kEventListLines).
    void appendEvent(const std::string& line);
    static constexpr int kEventListLines = 10000;

    // ---- the one thread's rule -------------------------------------------------
    // A command of ours (a menu item, a button, a timer tick, the start-up, the
    // leave prompt) runs to its end before the next one starts.  Its pauses and
    // port waits keep the windows alive (WaitPump.h): menus open, scroll bars
    // and tabs move.  What would start something is held: a menu command
    // (runCommand) and the input of the other controls (InputGuard) run after
    // the command in the order they came; a timer tick is run once after it
    // (when its timer still runs), and a close request waits for its end.  A
    // modal box blocks the window.
    class Command {
    public:
        explicit Command(TMainForm1& f) : f_(f) { ++f_.commandDepth_; }
        ~Command()
        {
            if (--f_.commandDepth_ == 0)
                f_.commandEnded();
        }
        Command(const Command&) = delete;
        Command& operator=(const Command&) = delete;
    private:
        TMainForm1& f_;
    };
    bool commandRunning() const { return commandDepth_ > 0; }
    // Runs f as a command: now, or, when a command is running (a menu chosen
    // during an exchange), after it, in the order chosen.
    void runCommand(std::function<void()> f);
    // A slot run as a command.
    template <class Slot>
    auto command(Slot slot)
    {
        return [this, slot] { runCommand([this, slot] { (this->*slot)(); }); };
    }
    // A slot that shows another view in the text's place, run as a command
    // after the leave prompt.
    template <class Slot>
    auto viewCommand(Slot slot)
    {
        return [this, slot] {
            runCommand([this, slot] {
                leaveEditedText();
                (this->*slot)();
            });
        };
    }
    // The text editor's state: the current sub-array code and the check МИП number.
    int CurSubArrayCode() const { return CurSubArrayCode_; }
    int CheckMipNo() const { return CheckMipNo_; }
    // Which text view is open, from the memos' visibility.
    bool singleViewOpen() const;
    bool allViewOpen() const;
    // Edits of the held program neither written to the converter nor saved
    // in a file (text kept in a sub-array, or typed and not yet kept).
    bool programEditsPending() const;
    // What the dialog's setpoint tab acts on.
    SetpointState& setpoints() override;
    void showAppliedLimits(const QString& min, const QString& max) override;
    void refreshSetpointFrames() override;
    void programFromTemplate(const std::string& file) override;

    // Components by their resource names.
    QGroupBox* GroupBox1 = nullptr;
    QLabel* LabelSostojanie = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label_kan_data = nullptr;
    QGroupBox* GroupBoxAllRabCan = nullptr;
    QTabWidget* PageControlRabCan = nullptr;
    QWidget* TabSheetMIP1 = nullptr;
    QWidget* TabSheetMIP2 = nullptr;
    QGroupBox* GroupBoxUstawki = nullptr;
    QPushButton* UstawkiUprawlenie = nullptr;
    QCheckBox* CheckBoxErrorKan = nullptr;
    QLabel* ImageAlarm_on = nullptr;
    QLabel* ImageAlarm_off = nullptr;
    QLabel* LabelUstawki = nullptr;
    QLineEdit* EditUstavka_min = nullptr;
    QLineEdit* EditUstavka_max = nullptr;
    QLineEdit* EditUstawki = nullptr;
    QLineEdit* EditErrorKan = nullptr;
    QGroupBox* GroupBoxCikl = nullptr;
    QPushButton* DisabledCiklRabCan = nullptr;
    QLineEdit* LabeledEdit1 = nullptr;
    QLineEdit* LabeledEdit2 = nullptr;
    UpDown* UpDownRabCan = nullptr;
    QGroupBox* GroupBoxComPort = nullptr;
    QLineEdit* EditErrorCOM = nullptr;
    QLineEdit* EditIntBit = nullptr;
    QWidget* LegendPanel = nullptr; // Panel1 of the working channels
    QGroupBox* GroupBoxAllSluCan = nullptr;
    QTabWidget* PageControlSluCan = nullptr;
    QWidget* TabSheetSluCan_1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* MemoPickups = nullptr;
    QPlainTextEdit* MemoAO = nullptr;
    QPlainTextEdit* MemoPR = nullptr;
    QPlainTextEdit* MemoRO = nullptr;
    QWidget* PanelButtonAr = nullptr;
    std::array<QPushButton*, 9> ButtonAr{}; // ButtonAr_1 .. ButtonAr_8 (index 0 unused)
    QLabel* LabelMemoHOL = nullptr;
    QLabel* LabelMemoPickups = nullptr;
    QLabel* LabelMemoAO = nullptr;
    QLabel* LabelMemoPR = nullptr;
    QLabel* LabelMemoRO = nullptr;
    QMenu* PopupMenuRabKan = nullptr;
    QTimer* TimerCiklRabCan = nullptr;
    QTimer* TimerMODBUS = nullptr;
    QTimer* TimerCiklSluCan = nullptr;
    QPlainTextEdit* MemoEventSluCan = nullptr;

public slots:
    void FormCreate();
    void Exit1Click();
    void INIFileClick();
    void ButonOptionDlgClick();
    void AboutExecute();
    // Device
    void SearshMipComClick();
    void SearshMagAdrClick();
    void Button_MIP_SostojanieClick();
    void NewMagAdrClick();
    void SetMagAdrClick(int n); // SetMagAdr_1Click ... SetMagAdr_32Click
    void Write_TimeClick();
    // Program
    void Read_prog_array_MIPClick();
    void ReadProg9327Click();
    void N23Click();
    void prog_array_destruktClick();
    void ButtonSearschCRCClick();
    void New_Write_ArrayClick();
    void kan_tip_datchik1_864Click();
    void OpenFileClick();
    void SaveNewArrayAsClick();
    void AFileSaveAsTARVIKExecute();
    void N24Click();
    void Group_progClick();
    // Program text editor
    void SIClick(int n); // SI1Click ... SI8Click, and ButtonAr_1Click ... ButtonAr_8Click
    void SI1Click() { SIClick(1); }
    void SI2Click() { SIClick(2); }
    void SI3Click() { SIClick(3); }
    void SI4Click() { SIClick(4); }
    void SI5Click() { SIClick(5); }
    void SI6Click() { SIClick(6); }
    void SI7Click() { SIClick(7); }
    void SI8Click() { SIClick(8); }
    void HOL1Click();
    void Button_Show_arrayClick();
    void Button_write_arrayClick();
    void N21Click();
    void N12Click();
    void Memo1Exit();
    void VievAllSubArrayClick();
    void SaveAllOtherMemoClick();
    void HOLClick();
    void PICKUPS2_34shcClick();
    void verifipickupsPR1Click();
    // Working channels
    void Strukt_array_editClick();
    void out_rab_kanClick();
    void MODBUS108ClickClick();
    void MainMenuRabCanClick();
    void NamePE_MouseDown(int channel);
    void N5Click();
    void DisabledCiklRabCanClick();
    void TimerCiklRabCanTimer();
    void TimerMODBUSTimer();
    void UpDownRabCanMouseUp();
    // Service channels
    void AllSluCanClick();
    void All_param_404Click();
    void TimerCiklSluCanTimer();
    void ButtonStartCiklSluCanClick();
    void ButtonStopCiklSluCanClick();
    void ButtonClearMemoEventClick();
    // Setpoints (the group box and the pop-up menu; the dialog tab is TDlgGroupProg's)
    void UstawkiUprawlenieClick();
    void ButtonEraseErrorClick();
    void ImageAlarm_onClick();
    void Ustawka_OFFClick();
    void Ustawka_ONClick();
    // Help menu
    void N11Click();
    void Tabl_typ_datchikClick();
    void N2Click();
    void Kaliculator_1Click();
    void Kalkulator_2Click();
    // "Инструменты."
    void ToolsTrendsClick();
    void ToolsLogStartClick();
    void ToolsLogStopClick();
    void ToolsTrafficClick();
    void ToolsScanClick();
    void ToolsPortsClick();
    void TypeBClick();
    void TypeCClick();
    void TypeEClick();
    void TipeJClick();
    void TypeKClick();
    void TypeNClick();
    void TypeRClick();
    void TypeSClick();
    void TypeTClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void FormClose();

private:
    void buildMenus();
    void buildStatusBar();
    void buildDeviceBox(QWidget* client);
    void buildWorkingChannels(QWidget* client);
    void buildServiceChannels(QWidget* client);
    void buildMemos(QWidget* client);
    // The key filter of the five memos; true when the key is discarded.
    bool MemoDigitKeyPress(QKeyEvent* e);
    bool memoEvent(QObject* o, QEvent* e);
    void memoFocusOut(QFocusEvent* e);
    void hideChannelViews();
    void placeTextViews(bool allView);
    void storeMemo(QPlainTextEdit* memo, int code); // a box when it cannot be stored
    bool anyMemoModified() const;
    // Before a command that takes the held sub-arrays (a file save; a program
    // write, which saves the single view itself): edited text of the open view
    // is offered for saving first.
    // False when the user said Yes and the save stopped on a line the check
    // cannot read: the command that asked stops too.
    bool offerUnsavedText(bool withSingleView);
    // The text check (N12Click) with how it ended.
    CheckEnd checkTexts();
    // Check and save the open view (N21Click); false when an unreadable
    // line stopped it before anything was stored.
    bool checkAndSave();
    // The all view's five memos into their sub-arrays, checked already.
    void storeAllMemos();
    // The leave prompt before a menu shows another МИП or view.
    void leaveEditedText();
    // With such edits: Save / discard / Cancel.  True when the command that
    // would drop them may go on (saved in a file, or dropped on purpose).
    bool keepOrDropProgramEdits(std::string_view question, std::string_view discard);
    // The file save; false when cancelled or not saved.
    bool saveNewArrayAs();
    // Quitting asks about unsaved program edits once.
    bool confirmQuit();
    void openTable(const std::string& file);
    void showCellText(QLineEdit* w, const QString& text);
    void showValueInFull(QLineEdit* cell);
    static constexpr const char* kValueCell = "korlinValueCell";
    QLineEdit* valueLine_ = nullptr;
    QPointer<QLineEdit> valueCell_;
    bool programEdited_ = false;
    bool quitConfirmed_ = false;
    void buildHelpContexts();
    QAction* addItem(QMenu* m, const char* name, const char* caption);
    QMenu* addMenu(QMenu* parent, const char* name, const char* caption);
    void applyGeometry();
    int editorClientWidth() const;
    void placeForShowing();
    void captureGeometry();
    void endApplication();
    void allocateBuffers();
    void releaseBuffers();
    // The start-up's pieces.
    void splashStep(int position, const char* text = nullptr);
    bool openPortAndSearch(int com);
    void workingStart();
    void readCheckFile();
    // The port as the exchanges see it (a closed one when none is open).
    Link link();
    void discoveryIn();
    void discoveryOut();
    void showBox(const std::string& text, const std::string& caption);
    enum class SplitOutcome { Split, Refused, End };
    SplitOutcome splitProgram(); // End: the application is to end
    void setEnabledMenus(bool on);
    void buildToolsMenu();
    // Every poll of the working channels, to the trend and the log.
    void feedTools(const PollSample& s);
    void chooseMip(int address, bool modbus);
    void showLogState();

    Services& services_;
    AppSettings settings_;
    std::unique_ptr<SharedBuffers> buffers_;
    std::unique_ptr<ProfileFile> IniFile;
    std::map<std::string, QAction*> actions_;
    std::map<std::string, QMenu*> menus_;
    QLabel* panel0_ = nullptr;
    QLabel* panel1_ = nullptr;
    QWidget* client_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    // The size asked for and the size given when the start fitted the window
    // to a smaller screen.
    std::optional<std::pair<QSize, QSize>> clamped_;
    QPoint placedAt_;    // the frame's top left as the settings (or the design) place it
    bool exiting_ = false;
    bool terminated_ = false;
    bool endedByAgent_ = false;
    bool settingsErrorShown_ = false;
    int buffersAllocated_ = 0;
    int buffersReleased_ = 0;

    // Port and device.  The exchanges see the port and the clock through the
    // traffic tap, which tells the traffic window while it is open.
    std::unique_ptr<TrafficTap> traffic_;
    std::unique_ptr<TracedClock> tracedClock_;
    std::unique_ptr<SerialPort> hComm;
    PortState portState_;
    DiscoveryFields disc_;
    int NewAdrByte = 0;
    bool portReasonShown_ = false;
    // Program.
    size_t progValidBytes_ = kHeadSize; // bytes of prog_array that hold data (a zero head at start)
    // prog_array as it was before the last program read, until the split after it.
    struct HeldArray {
        ArrayBuffer bytes;
        size_t validBytes;
    };
    std::optional<HeldArray> beforeRead_;
    bool scannerVariant_ = false;
    std::string openDialogFileName_; // OpenDialog1's file name after a choice
    // Program text editor.
    int CurSubArrayCode_ = 0;
    int CheckMipNo_ = 0;
    int memo1SingleLeft_ = 392; // Memo1's left in the single-window view (144 in editor-only mode)
    int widthBeforeAllView_ = 0; // the window's width before the all view widened it, 0 when not
    static constexpr int kEditorWidth = 500; // the editor-only mode's window width
    int widthBeforeEditor_ = 0;              // the width before the editor-only mode narrowed it
    bool leavePromptRunning_ = false;
    // The command guard.
    bool holdTick(QTimer* timer, void (TMainForm1::*tick)()); // true: held for after the command
    void commandEnded();
    int commandDepth_ = 0;
    std::vector<std::pair<QTimer*, void (TMainForm1::*)()>> ticksDue_;
    bool closeDue_ = false;
    // Working channels.
    std::array<QLineEdit*, 217> RabCan_{};
    std::vector<QLineEdit*> ParamWindows_;
    std::vector<QLineEdit*> SluWindows_;
    int KanFirst_ = 0, KanLast_ = 0;
    int SelKan_ = 0;
    // Tools.
    TrendWindow* trend_ = nullptr;
    TrafficWindow* trafficWindow_ = nullptr;
    std::unique_ptr<PollLog> pollLog_;
    QLabel* logPanel_ = nullptr;
    QLabel* answerPanel_ = nullptr; // whether the last working-channel answer could be trusted
    // A МИП of the other protocol chosen from a scan: saved at exit, worked with from the next start.
    std::optional<std::pair<int, bool>> nextStartMip_;
    bool RabCycleOn_ = false;
    int PollCount_ = 0;
    std::string RabText_;
    RabCyclePeriod period_;
    // Service channels.
    bool SluCycleOn_ = false;
    std::string SluText_;
    bool eventListHasLines_ = true; // the event list starts with one empty line
    bool serviceViewsReachable() const;
    TForm2* splash_ = nullptr;
    std::vector<SplashStep> splashSteps_;
};

} // namespace korlin
