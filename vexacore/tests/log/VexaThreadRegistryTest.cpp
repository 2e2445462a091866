#include "VexaGlobals.h"
#include "VexaThreadRegistry.h"

#include <QThread>
#include <gtest/gtest.h>

TEST(VexaThreadRegistry, RegisterReplaceAndRemove)
{
    QThread a, b;
    EXPECT_TRUE(VexaThreadRegistry::ThreadDescriptions().isEmpty());
    EXPECT_EQ(VexaThreadRegistry::ThreadDescription(&a), QString());

    VexaThreadRegistry::RegisterThread(&a, "First @ 1");
    VexaThreadRegistry::RegisterThread(&a, "Second @ 2");
    VexaThreadRegistry::RegisterThread(&b, "Other @ 3");
    EXPECT_EQ(VexaThreadRegistry::ThreadDescription(&a),
              QStringLiteral("Thread[%1] Second @ 2").arg(ThreadToStr(&a)));
    EXPECT_EQ(VexaThreadRegistry::ThreadDescriptions().size(), 2);

    VexaThreadRegistry::RemoveThread(&a);
    VexaThreadRegistry::RemoveThread(&a);
    EXPECT_EQ(VexaThreadRegistry::ThreadDescriptions(),
              QStringList{QStringLiteral("Thread[%1] Other @ 3").arg(ThreadToStr(&b))});
    VexaThreadRegistry::RemoveThread(&b);
    EXPECT_TRUE(VexaThreadRegistry::ThreadDescriptions().isEmpty());
}
