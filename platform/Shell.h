// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Help by context number, documents opened with their default program, and
// other programs started by name.  No call goes through a shell command line,
// and a missing file or program shows nothing.
#include <functional>
#include <string>
#include <vector>

namespace korlin {

// What became of a document to open.
enum class OpenOutcome {
    Opened,   // handed to the program the desktop has for its type
    NoFile,   // the file is not there (nothing is shown)
    NoViewer, // the desktop has no program for its type
};

class Shell {
public:
    virtual ~Shell() = default;
    virtual void help(int context) = 0;
    virtual OpenOutcome openDocument(const std::string& path) = 0;
    virtual void startProgram(const std::string& name) = 0;
};

// The program of ours that stands for a Windows program the menus name
// ("Pyrlen.exe" -> "korlin-pyrlen", "Ohmvit.exe" -> "korlin-ohmvit"); any
// other name stays as it is.
std::string programFor(const std::string& name);
// Where a program is found: beside the running program (besideDir) first, then
// on the search path; empty when nowhere.
std::string findProgram(const std::string& name, const std::string& besideDir);
// The desktop's default application for a MIME type ("application/pdf"), as
// xdg-mime names it ("org.gnome.Evince.desktop"); empty when there is none.
std::string defaultApplicationFor(const std::string& mimeType);

class DesktopShell final : public Shell {
public:
    // The help window belongs to the application; it is handed in here.
    explicit DesktopShell(std::function<void(int)> showHelp) : showHelp_(std::move(showHelp)) {}
    void help(int context) override { if (showHelp_) showHelp_(context); }
    OpenOutcome openDocument(const std::string& path) override;
    void startProgram(const std::string& name) override;
private:
    std::function<void(int)> showHelp_;
};

class RecordingShell final : public Shell {
public:
    void help(int context) override { calls.push_back("help " + std::to_string(context)); }
    OpenOutcome openDocument(const std::string& path) override
    {
        calls.push_back("open " + path);
        return openOutcome;
    }
    void startProgram(const std::string& name) override { calls.push_back("start " + name); }
    std::vector<std::string> calls;
    OpenOutcome openOutcome = OpenOutcome::Opened;
};

} // namespace korlin
