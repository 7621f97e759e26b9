#pragma once

#include <QString>

#include <memory>

namespace Tamble {

// Access to a file or folder held for as long as this object lives, optionally keeping an
// enclosing access (an umbrella) alive with it. Linux has no sandbox grants to start, so the access
// never starts and ends without doing anything; holders keep these objects for exactly as long as
// they use the files, so the lifetimes stay right if a grant is ever needed.
class ScopedAccess
{
public:
    explicit ScopedAccess(QString url, std::shared_ptr<ScopedAccess> umbrella = nullptr);
    ~ScopedAccess();
    ScopedAccess(const ScopedAccess &) = delete;
    ScopedAccess &operator=(const ScopedAccess &) = delete;

    static std::shared_ptr<ScopedAccess> make(QString url, std::shared_ptr<ScopedAccess> umbrella = nullptr)
    {
        return std::make_shared<ScopedAccess>(std::move(url), std::move(umbrella));
    }

    const QString &url() const { return m_url; }
    const std::shared_ptr<ScopedAccess> &umbrella() const { return m_umbrella; }

private:
    QString m_url;
    std::shared_ptr<ScopedAccess> m_umbrella;
};

} // namespace Tamble
