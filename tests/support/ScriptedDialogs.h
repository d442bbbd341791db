#pragma once

#include "app/Dialogs.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace testing_support {

// Answers from queues and records every dialog that was shown.
class ScriptedDialogs : public app::Dialogs {
  public:
    struct Shown {
        QString kind; // "message", "input", "open", "folder"
        app::Message message;
        QString prompt;
        QString preset;
        app::OpenFilesRequest request;
    };

    app::Answer messageBox(const app::Message& message) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& preset) override;
    QString openFiles(const app::OpenFilesRequest& request) override;
    QString browseForFolder(QWidget* owner, const QString& prompt, const QString& startFolder) override;

    // Queued answers; an empty queue answers OK / Yes, cancel, nothing picked, no folder.
    std::deque<app::Answer> answers;
    std::deque<std::optional<QString>> inputs;
    std::deque<std::function<QString()>> pickedFiles;
    std::deque<QString> folders;
    // Runs while a message box is "open", as if the user did something before pressing a button.
    std::function<void(const app::Message&)> whileMessageShown;

    std::vector<Shown> shown;
    QStringList messageTexts() const;
};

} // namespace testing_support
