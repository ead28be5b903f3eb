#pragma once
// A data module and a shown main window with a scripted prompter, plus
// helpers that fill the session and type lists.

#include "bidform/process_context.h"
#include "core/data/data_mod.h"
#include "core/main/main_form.h"
#include "platform/table/table.h"
#include "platform/ui/scripted_prompter.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

namespace arb::core::fixture {

inline void fillSessions(table::Table& sessions) {
    using table::FieldType;
    sessions.setFieldDefs({{QStringLiteral("ID_SESSION"), FieldType::Integer},
                           {QStringLiteral("NAME_SESSION"), FieldType::WideString, 100},
                           {QStringLiteral("TIME_BEGIN"), FieldType::WideString, 20},
                           {QStringLiteral("id_session_stage"), FieldType::Integer},
                           {QStringLiteral("id_session_type"), FieldType::Integer}});
    sessions.loadRows(
        {{101, QStringLiteral("Лесоматериалы круглые"), QStringLiteral("20.01.2025"), 1, 1},
         {102, QStringLiteral("Пиломатериалы"), QStringLiteral("21.01.2025"), 1, 1},
         {103, QStringLiteral("Электроэнергия"), QStringLiteral("22.01.2025"), 1, 9}});
}

inline void fillTypes(table::Table& types) {
    using table::FieldType;
    types.setFieldDefs({{QStringLiteral("ID_ZAJAV"), FieldType::Integer},
                        {QStringLiteral("NAME_ZAJAV"), FieldType::WideString, 100},
                        {QStringLiteral("multiple_basis"), FieldType::Integer}});
    types.loadRows(
        {{1, QStringLiteral("Лесоматериалы круглые"), 0}, {3, QStringLiteral("Пиломатериалы"), 2}});
}

template <class Form = Tmain_Form> class MainFormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dataMod = std::make_unique<Tdata_Mod>();
        form = std::make_unique<Form>(*dataMod);
    }
    void TearDown() override {
        form.reset();
        dataMod.reset();
    }
    void showForm() {
        form->show();
        QCoreApplication::processEvents();
    }

    ui::ScriptedPrompter prompts;
    ui::ScopedPrompter installPrompts{prompts};
    std::unique_ptr<Tdata_Mod> dataMod;
    std::unique_ptr<Form> form;
};

} // namespace arb::core::fixture
