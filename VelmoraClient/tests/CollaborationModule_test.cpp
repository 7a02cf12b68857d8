// The collaboration module: the permission word switches its two command modules apart, and
// scripts reach the modules and the one conference model by every documented path.
#include <gtest/gtest.h>

#include <QStringList>
#include <cstdint>

#include "ClientFixture.h"
#include "ProjectFixture.h"
#include "ScriptHost.h"
#include "modules/Collaboration.h"
#include "modules/CollaborationContentModule.h"
#include "modules/CollaborationModule.h"
#include "modules/ConferenceModule.h"
#include "project/ProjectUnit.h"

namespace velmora {

namespace {

class CollaborationModuleTest : public BoundLibraries {
 protected:
  void SetUp() override {
    GiveSessionObjects(m_project);
    m_project.Register(*m_host);
  }
  void TearDown() override { m_project.ClearScriptEvents(); }

  // Dereferences the module in the collaboration slot without a check, so every test relies on the
  // project's actions holding that module.
  TCollaborationModule& Module() {
    return *m_project.Actions->ModuleAs<TCollaborationModule>(TModuleSlot::Collaboration);
  }

  TProject m_project;
  TestScriptHost m_host;
};

TEST_F(CollaborationModuleTest, ConferenceFollowsBit12AndContentsBit13) {
  struct Case {
    uint16_t word;
    bool conference, content;
  };
  // Bit 12 is 0x1000 and bit 13 is 0x2000. 0xCFFF sets every other bit, so both modules are off,
  // and 0x1800 adds bit 11 to bit 12 and turns on only the conference.
  const Case cases[] = {{0x0000, false, false}, {0x1000, true, false}, {0x2000, false, true},
                        {0x3000, true, true},   {0xCFFF, false, false}, {0x1000 | 0x0800, true, false}};
  for (const Case& c : cases) {
    // Each case sets the whole word again, so each row checks only its own bits and not those left
    // by the row before.
    m_project.Actions->SetPermissions(c.word);
    EXPECT_EQ(Module().Conference()->GetEnabled(), c.conference) << std::hex << c.word;
    EXPECT_EQ(Module().Content()->GetEnabled(), c.content) << std::hex << c.word;
  }
}

TEST_F(CollaborationModuleTest, ScriptsReachOneConferenceAndTheModulesThroughTheActions) {
  // Only bit 13 is set, so the script should see the conference module off and the content module
  // on.
  m_project.Actions->SetPermissions(0x2000);
  ASSERT_TRUE(m_host.Run(R"(
    void main() {
      VelmoraCollaborationModule@ collaboration = Project.Actions.Collaboration;
      Script.Print(collaboration.Conference.Enabled ? "conference on" : "conference off");
      Script.Print(collaboration.Content.Enabled ? "content on" : "content off");
      Script.Print(Project.Collaboration.Conference is Project.Conference ? "one conference" : "two conferences");
      Script.Print(Project.Conference is null ? "no model" : "model");
    })"))
      << m_host.Log().toStdString();
  EXPECT_EQ(m_host.Printed(), QStringList({"conference off", "content on", "one conference", "model"}));
  // The natively held objects must be identical: the project's conference is the one the
  // collaboration content holds, and the module's conference is the project's conference module.
  EXPECT_EQ(ConferenceOf(m_project), CollaborationOf(m_project.ContentList.get())->Conference.get());
  EXPECT_EQ(ConferenceModuleOf(m_project), Module().Conference());
}

}  // namespace

}  // namespace velmora
