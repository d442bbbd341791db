#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace app {

enum class Buttons { Ok, YesNo };
enum class Icon { None, Warning };
enum class Answer { Ok, Yes, No };

struct Message {
    QString text;
    QString title;
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    Answer defaultButton = Answer::Ok;
};

struct OpenFilesRequest {
    QString title;
    QString filter; // "Name (*.pattern)"
    unsigned flags = 0;
    int maxCharacters = 0;
};

// Every modal dialog the window shows, so tests can script the answers and read what was shown.
class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual Answer messageBox(const Message& message) = 0;

    // The answer, or nothing when the user cancelled.
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                            const QString& preset) = 0;

    // The picked files: one full path, or the folder then each name, separated by NUL characters;
    // empty when cancelled. Throws core::Failure numbered 20476 when the text would exceed the limit.
    virtual QString openFiles(const OpenFilesRequest& request) = 0;

    // The chosen folder, or empty text when cancelled.
    virtual QString browseForFolder(QWidget* owner, const QString& prompt, const QString& startFolder) = 0;
};

} // namespace app
