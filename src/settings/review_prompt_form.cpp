#include "settings/review_prompt_form.h"

#include "kit/larkmoor.h"
#include "kit/review_prompt.h"
#include "platform/localization.h"

#include <QFutureWatcher>
#include <QTextBoundaryFinder>

namespace Tamble {

ReviewPromptForm::ReviewPromptForm(PromptProvider prompt, QObject *parent)
    : QObject(parent)
    , m_prompt(prompt ? std::move(prompt) : PromptProvider([] { return LarkmoorKit::Larkmoor::reviewPrompt(); }))
{
}

QString ReviewPromptForm::limited(const QString &text, int limit)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == limit)
            return text.left(graphemes.position());
    }
    return text;
}

void ReviewPromptForm::setRating(int rating)
{
    rating = std::clamp(rating, 0, 5);
    if (rating == m_rating)
        return;
    m_rating = rating;
    Q_EMIT ratingChanged();
    Q_EMIT sendingChanged();
}

void ReviewPromptForm::setComment(const QString &comment)
{
    const QString kept = limited(comment, kCommentLimit);
    if (kept == m_comment && kept == comment)
        return;
    m_comment = kept;
    // Also when the text was cut back to what it was: the field shows the kept text again.
    Q_EMIT commentChanged();
}

void ReviewPromptForm::setName(const QString &name)
{
    const QString kept = limited(name, kNameLimit);
    if (kept == m_name && kept == name)
        return;
    m_name = kept;
    Q_EMIT nameChanged();
}

void ReviewPromptForm::send()
{
    if (m_rating < 1 || m_sending)
        return;
    const std::shared_ptr<LarkmoorKit::ReviewPrompt> prompt = m_prompt();
    if (!prompt)
        return;
    m_sending = true;
    m_failed = false;
    Q_EMIT sendingChanged();

    // The kit trims both texts and leaves out the empty ones. The prompt is held until the answer
    // comes, so a window closed meanwhile still lets a success be recorded.
    auto *watcher = new QFutureWatcher<LarkmoorKit::ReviewPrompt::SubmitResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, prompt] {
        watcher->deleteLater();
        const bool succeeded = watcher->result().has_value();
        if (succeeded) {
            m_thanks = true;
            Q_EMIT stepChanged();
        } else {
            m_failed = true;
        }
        m_sending = false;
        Q_EMIT sendingChanged();
    });
    watcher->setFuture(prompt->submit(m_rating, m_comment, m_name, currentUILanguageCode()));
}

} // namespace Tamble
