// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program entry before the main window exists: the agent exclusion
// loop, the single-instance lock, the application's title, then the main
// window and the message loop.
#include "Instance.h"
#include "UserDialogs.h"

#include <QApplication>

#include <functional>
#include <memory>
#include <string>

namespace korlin {

// The application object.  An exception thrown by a handler (a menu item, a
// button, a timer tick) must not pass through Qt's event loop: it is caught
// where Qt delivers the event, shown in the standard error dialog with its
// message, and the program then ends as when one escapes the start-up.
class KorlinApplication final : public QApplication {
public:
    KorlinApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;
    // Shows the message and ends the message loop; a test may replace it.
    std::function<void(const std::string&)> onException;
    int exceptionsCaught() const { return caught_; }
private:
    int caught_ = 0;
};

// The standard error dialog with the exception's message.
void showExceptionMessage(const std::string& what);

class TMainForm1;

inline constexpr const char* kApplicationTitle = "Korlin";
inline constexpr const char* kApplicationHelpFile = "Help9327/S9327.HLP";
inline constexpr const char* kMutexName = "MyMutex";

struct EntryDeps {
    UserDialogs& dialogs;
    InstanceLock& lock;
    Agent& agent;
    // Creates the main window (not yet shown); its FormCreate runs the start-up.
    std::function<std::unique_ptr<TMainForm1>()> createMainForm;
    // Runs the message loop; a test may replace it.
    std::function<int()> runLoop;
};

// Returns the process's exit code (always 0).
int runEntry(QApplication& app, EntryDeps& deps);

} // namespace korlin
