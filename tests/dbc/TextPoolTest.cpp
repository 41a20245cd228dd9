#include "dbc/TextPool.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using dbc::TTextPool;

namespace {

QString Make(TTextPool& pool, const char* text) {
    const auto size = static_cast<qsizetype>(std::strlen(text));
    char16_t* chars = nullptr;
    QString s = pool.Make(size, chars);
    for (qsizetype i = 0; i < size; ++i)
        chars[i] = static_cast<unsigned char>(text[i]);
    return s;
}

} // namespace

// Texts that share a block must behave as texts of their own: a change to
// one never shows in another, and each ends where it should.
TEST(TextPool, TextsSharingABlockStayApart) {
    auto pool = std::make_unique<TTextPool>();
    QString a = Make(*pool, "alpha");
    QString b = Make(*pool, "be");
    QString c = Make(*pool, "gamma");
    const QString longer(TTextPool::kMaxPooled + 1, QLatin1Char('l'));
    QString own = Make(*pool, longer.toLatin1().constData());
    pool.reset(); // the texts keep their block

    for (const QString* s : {&a, &b, &c, &own})
        EXPECT_EQ(s->utf16()[s->size()], 0) << s->toStdString();
    b += QStringLiteral("tween");
    b[0] = QLatin1Char('B');
    a.append(QLatin1Char('!'));
    EXPECT_EQ(a, QStringLiteral("alpha!"));
    EXPECT_EQ(b, QStringLiteral("Between"));
    EXPECT_EQ(c, QStringLiteral("gamma"));
    EXPECT_EQ(own, longer);

    // The last text of a block may grow into the room of texts gone.
    QString last = c;
    a.clear();
    b.clear();
    c.clear();
    last += QStringLiteral(" ray");
    EXPECT_EQ(last, QStringLiteral("gamma ray"));
}

TEST(TextPool, ManyTextsFillBlocksInTurn) {
    std::vector<QString> texts;
    {
        TTextPool pool;
        for (int i = 0; i < 2000; ++i)
            texts.push_back(Make(pool, QByteArray::number(i * 7919).constData()));
    }
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(texts[static_cast<size_t>(i)], QString::number(i * 7919));
    texts.erase(texts.begin(), texts.begin() + 1500);
    EXPECT_EQ(texts.front(), QString::number(1500 * 7919));
}

// The pool hands out references it took in advance and takes back those of
// dropped texts: every block must still go exactly with its last text, in
// whatever order pool and texts end (the sanitizers see a block freed too
// early or never).
TEST(TextPool, SharedAndDroppedTextsKeepTheirBlocksAlive) {
    for (const bool poolGoesFirst : {true, false}) {
        std::vector<QString> texts;
        auto pool = std::make_unique<TTextPool>();
        QString slot;
        for (int i = 0; i < 3000; ++i) {
            QString made = Make(*pool, QByteArray::number(i).constData());
            if (i % 3 == 0)
                texts.push_back(pool->Share(made));
            if (i % 7 == 0) {
                pool->Drop(slot);
                slot = pool->Share(made);
            }
            if (i % 2 == 0)
                texts.push_back(std::move(made));
        }
        const QString last = pool->Share(slot);
        if (poolGoesFirst)
            pool.reset();
        for (size_t k = 0; k < texts.size(); k += 97)
            EXPECT_FALSE(texts[k].isEmpty());
        EXPECT_EQ(texts.back(), QStringLiteral("2998"));
        EXPECT_EQ(last, QStringLiteral("2996"));
        texts[1] += QStringLiteral("!"); // a change copies, the others stay
        EXPECT_EQ(texts[0], QStringLiteral("0"));
        EXPECT_EQ(texts[1], QStringLiteral("0!"));
        if (pool)
            pool->Drop(slot);
        texts.clear();
    }
}
