/*
 * Each dialog method first appends a Shown record of its kind, then takes the front of its own
 * queue. An empty queue gives the default answer: OK or Yes, cancel, no file, or no folder. Tests
 * fill the queues before acting and then inspect shown or messageTexts.
 */
#include "ScriptedDialogs.h"

namespace testing_support {

app::Answer ScriptedDialogs::messageBox(const app::Message& message) {
    shown.push_back({QStringLiteral("message"), message, {}, {}, {}});
    // The record is pushed first, so the callback already finds this message in shown.
    if (whileMessageShown)
        whileMessageShown(message);
    if (answers.empty())
        return message.buttons == app::Buttons::Ok ? app::Answer::Ok : app::Answer::Yes;
    const app::Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::inputBox(const QString& prompt, const QString& title,
                                                 const QString& preset) {
    Shown record{QStringLiteral("input"), {}, prompt, preset, {}};
    // Shown has no title field, so the title is kept in message.title.
    record.message.title = title;
    shown.push_back(record);
    // A nullopt entry is consumed and cancels this box. An empty queue also cancels, and nothing
    // is consumed.
    if (inputs.empty() || !inputs.front()) {
        if (!inputs.empty())
            inputs.pop_front();
        return std::nullopt;
    }
    const QString answer = *inputs.front();
    inputs.pop_front();
    return answer;
}

QString ScriptedDialogs::openFiles(const app::OpenFilesRequest& request) {
    shown.push_back({QStringLiteral("open"), {}, {}, {}, request});
    if (pickedFiles.empty())
        return QString();
    auto pick = pickedFiles.front();
    pickedFiles.pop_front();
    // The pick is a function called only now, when the dialog opens, so it can build its path at
    // that moment.
    return pick();
}

QString ScriptedDialogs::browseForFolder(QWidget*, const QString& prompt, const QString& startFolder) {
    shown.push_back({QStringLiteral("folder"), {}, prompt, startFolder, {}});
    if (folders.empty())
        return QString();
    const QString folder = folders.front();
    folders.pop_front();
    return folder;
}

// Only message boxes are included, in the order they were shown.
QStringList ScriptedDialogs::messageTexts() const {
    QStringList texts;
    for (const Shown& s : shown)
        if (s.kind == QLatin1String("message"))
            texts << s.message.text;
    return texts;
}

} // namespace testing_support
