#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace LarkmoorKit {
class ReviewPrompt;
}

namespace Tamble {

// The review prompt's questions and their sending: a rating of one to five stars, an optional
// comment and name (cut back to their limits after every change), and the submission through the
// kit's review prompt, after which the thank-you page shows. Main thread.
class ReviewPromptForm : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the review prompt's window controller")
    Q_PROPERTY(QString step READ step NOTIFY stepChanged)
    Q_PROPERTY(int rating READ rating WRITE setRating NOTIFY ratingChanged)
    Q_PROPERTY(QString comment READ comment WRITE setComment NOTIFY commentChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY sendingChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY sendingChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY sendingChanged)

public:
    // User-perceived characters a comment and a name keep.
    static constexpr int kCommentLimit = 2000;
    static constexpr int kNameLimit = 60;

    using PromptProvider = std::function<std::shared_ptr<LarkmoorKit::ReviewPrompt>()>;

    // The kit's review prompt by default.
    explicit ReviewPromptForm(PromptProvider prompt = {}, QObject *parent = nullptr);

    // "form" until a submission succeeds, then "thanks".
    QString step() const { return m_thanks ? QStringLiteral("thanks") : QStringLiteral("form"); }
    int rating() const { return m_rating; }
    void setRating(int rating);
    QString comment() const { return m_comment; }
    void setComment(const QString &comment);
    QString name() const { return m_name; }
    void setName(const QString &name);
    bool isSending() const { return m_sending; }
    bool failed() const { return m_failed; }
    bool canSend() const { return m_rating >= 1 && !m_sending; }

    // Sends the review in the interface language; nothing without a rating, while one is on its
    // way, or without the kit's review prompt.
    Q_INVOKABLE void send();

    // The text cut to its first `limit` grapheme clusters.
    static QString limited(const QString &text, int limit);

Q_SIGNALS:
    void stepChanged();
    void ratingChanged();
    void commentChanged();
    void nameChanged();
    void sendingChanged();

private:
    PromptProvider m_prompt;
    bool m_thanks = false;
    int m_rating = 0;
    QString m_comment;
    QString m_name;
    bool m_sending = false;
    bool m_failed = false;
};

} // namespace Tamble
