// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserDialogs.h"

namespace korlin {

// The event is stored before onEvent runs, so the callback already finds it in events and may
// queue answers for the next dialog.
void ScriptedDialogs::record(DialogEvent e)
{
    events.push_back(e);
    if (onEvent)
        onEvent(events.back());
}

void ScriptedDialogs::showMessage(const std::string& text)
{
    record({DialogEvent::Message, appTitle_, text});
}

void ScriptedDialogs::messageBox(const std::string& text, const std::string& caption)
{
    record({DialogEvent::Box, caption, text});
}

bool ScriptedDialogs::askYesNo(const std::string& text, const std::string& caption)
{
    record({DialogEvent::Question, caption, text});
    if (yesNoAnswers.empty())
        return false;
    const bool a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
}

// discardText is not recorded. An empty queue gives Cancel.
SaveChoice ScriptedDialogs::askSaveChanges(const std::string& text, const std::string& caption, const std::string&)
{
    record({DialogEvent::SaveQuestion, caption, text});
    if (saveAnswers.empty())
        return SaveChoice::Cancel;
    const SaveChoice a = saveAnswers.front();
    saveAnswers.pop_front();
    return a;
}

std::optional<std::string> ScriptedDialogs::openFile(const FileDialogSpec& dialog)
{
    // The spec is stored before the event so that onEvent can read fileSpecs.back(). Open and save
    // dialogs share one answer queue, and a queued nullopt scripts a cancel.
    fileSpecs.push_back(dialog);
    record({DialogEvent::OpenFile, {}, dialog.title});
    if (fileAnswers.empty())
        return std::nullopt;
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

std::optional<std::string> ScriptedDialogs::saveFile(const FileDialogSpec& dialog)
{
    fileSpecs.push_back(dialog);
    record({DialogEvent::SaveFile, {}, dialog.title});
    if (fileAnswers.empty())
        return std::nullopt;
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

void ScriptedDialogs::sound(Sound s)
{
    // Only sounds set the sound field; other events keep Beep, which operator== also compares.
    DialogEvent e{DialogEvent::SoundPlayed, {}, {}};
    e.sound = s;
    record(e);
}

std::vector<std::string> ScriptedDialogs::texts() const
{
    // File dialogs, save questions and sounds are left out.
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == DialogEvent::Message || e.kind == DialogEvent::Box || e.kind == DialogEvent::Question)
            out.push_back(e.text);
    return out;
}

} // namespace korlin
