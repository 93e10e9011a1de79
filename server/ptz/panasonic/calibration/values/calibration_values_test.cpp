/*
 * Pins the constant calibration data and the model lookup that selects it. Sets are compared by
 * address, which works because each is a single static object. Field-of-view checks cover the ends
 * of the grid, a midpoint and inputs outside it, while the speed checks sample the ends of each
 * table and the entries around standstill. An edit to a pinned value, a regrouped model or a
 * copied table shows up here as a failure.
 */
#include "ptz/panasonic/calibration/values/calibration_values.h"

#include <gtest/gtest.h>

namespace tavo::ptz::panasonic::calibration {
namespace {

using Model = PanasonicPTZModel;

TEST(PanasonicCalibrationValuesTest, ModelsFindTheirTables) {
  struct Case {
    Model model;
    const CalibrationValues* values;
  };
  // Covers each way through the lookup: AW_HE70 and AW_HN40 have their own entry, AW_HN38 and
  // AW_UE30 go through a reference model, AW_HE75 and AW_UE80 are their own reference without an
  // entry, and AW_HE42 has a reference without one. The last three end at the UE150 set.
  const Case cases[] = {
      {Model::DEFAULT, &ue150CalibrationValues()},  {Model::AW_UR100, &ue150CalibrationValues()},
      {Model::AW_UE80, &ue150CalibrationValues()},  {Model::AW_HR140, &ue150CalibrationValues()},
      {Model::AK_UB300, &ue150CalibrationValues()}, {Model::AW_HE75, &ue150CalibrationValues()},
      {Model::AW_HE42, &ue150CalibrationValues()},  {Model::AW_UE155, &ue150CalibrationValues()},
      {Model::AW_HE70, &he38CalibrationValues()},   {Model::AW_HN38, &he38CalibrationValues()},
      {Model::AW_HE40, &he40CalibrationValues()},   {Model::AW_HN40, &he40CalibrationValues()},
      {Model::AW_UE30, &ue50CalibrationValues()},   {Model::AW_UN70, &ue70CalibrationValues()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(&CalibrationData::getCalibrationValues(c.model), c.values) << nameOf(c.model);
  }
}

TEST(PanasonicCalibrationValuesTest, ReferenceModelsAndNames) {
  // AW_HE40 has a reference model although it also has its own tables; the reference matters only
  // where no own entry is found.
  EXPECT_EQ(getReferenceModel(Model::AW_HE40), Model::AW_HE70);
  EXPECT_EQ(getReferenceModel(Model::AW_HE68), Model::AW_HE75);
  EXPECT_EQ(getReferenceModel(Model::AW_UE155), Model::AW_UE150);
  EXPECT_EQ(getReferenceModel(Model::AW_UE63), Model::AW_UE70);
  EXPECT_EQ(getReferenceModel(Model::AW_UE40), Model::AW_UE50);
  EXPECT_EQ(getReferenceModel(Model::AW_HR140), Model::AW_HR140);
  EXPECT_EQ(nameOf(Model::AK_UB300), "AK_UB300");
  EXPECT_EQ(modelNamed("AW_UE155"), Model::AW_UE155);
  // Names match exactly, so a hyphen in place of the underscore finds nothing.
  EXPECT_EQ(modelNamed("AW-UE155"), std::nullopt);
  // The round trip shows that no two models share a name, since modelNamed returns the first
  // match. The order of the names is pinned only by the single checks above.
  for (int i = 0; i < kPanasonicPTZModelCount; ++i) {
    auto model = static_cast<Model>(i);
    EXPECT_EQ(modelNamed(nameOf(model)), model);
  }
}

TEST(PanasonicCalibrationValuesTest, FieldOfViewMappings) {
  EXPECT_DOUBLE_EQ(ue150CalibrationValues().getFovMapping().forward(1365), 1.2684826409402612);
  EXPECT_DOUBLE_EQ(he38CalibrationValues().getFovMapping().forward(1365), 1.0115081155405552);
  // 3617 lies halfway between the grid points 3549 and 3685, so linear interpolation gives the
  // mean of their two values.
  EXPECT_DOUBLE_EQ(CalibrationData::getCalibrationValues(Model::AW_HE70).getFovMapping().forward(3617),
                   (0.1238244804344664 + 0.10039977206004722) / 2);
  // No extrapolation beyond the ends.
  EXPECT_DOUBLE_EQ(ue50CalibrationValues().getFovMapping().forward(5000), 0.06063296664662599);
  // Below the first grid point, 1365, the first value is held, just as the last one is above 4095.
  EXPECT_DOUBLE_EQ(he40CalibrationValues().getFovMapping().forward(0), 1.0402810948237837);
  // 2000 falls between 1911 and 2184, inside the grid, so the two mappings differ by their tables
  // and not by how the ends are treated.
  EXPECT_NE(ue70CalibrationValues().getFovMapping().forward(2000), he40CalibrationValues().getFovMapping().forward(2000));
}

// The values are compared exactly, with no tolerance, because they are stored constants and no
// arithmetic lies between the table and the getter.
TEST(PanasonicCalibrationValuesTest, SpeedTablesKeepTheirMeasuredEntries) {
  struct Case {
    const CalibrationValues* values;
    char axis;
    double raw1, raw49, raw51, raw99;
  };
  const Case cases[] = {
      {&he38CalibrationValues(), 'p', -1.4589207009572727, -0.0016741981145317196, 0.0005473186366593342,
       1.4468186974994213},
      {&he38CalibrationValues(), 't', -1.2783339931696287, -0.001669034310753686, 0.0005547130150513765,
       1.3176102158645546},
      {&he38CalibrationValues(), 'z', -0.9354646661655748, -0.061168122932120275, 0.02336318989977416,
       0.8895403554252926},
      {&he40CalibrationValues(), 'p', -1.472215213071748, -0.001460195719698444, 0.001460364207060089,
       1.4924553024419516},
      {&he40CalibrationValues(), 't', -1.3435857009422185, -0.0014602152312316917, 0.0014621892246463764,
       1.3852221848706698},
      {&he40CalibrationValues(), 'z', -1.0, -0.10110491295599686, 0.10122439281300742, 0.9961180124223602},
      {&ue150CalibrationValues(), 'p', -1.02870144, -0.001254, 0.00109157, 1.04702026},
      {&ue150CalibrationValues(), 't', -1.05978959, -0.00107124, 0.0011799, 0.97515295},
      {&ue150CalibrationValues(), 'z', -1.0, -0.0144196, 0.01183847, 0.98361671},
      {&ue50CalibrationValues(), 'p', -1.073006713444213, -0.0016114748399286608, 0.000528145702334345,
       1.059370715716542},
      {&ue50CalibrationValues(), 't', -0.9582372544727794, -0.001609926768304715, 0.0005274815698997314,
       0.9597622420318864},
      {&ue50CalibrationValues(), 'z', -0.9656200005770876, -0.009114379247430072, 0.002717315724768713,
       0.9410232531334062},
  };
  for (const auto& c : cases) {
    // 'p' and 't' pick pan and tilt; any other letter falls through to zoom.
    auto table = c.axis == 'p' ? c.values->getPanSpeeds()
                 : c.axis == 't' ? c.values->getTiltSpeeds()
                                 : c.values->getZoomSpeeds();
    // A fatal check, because the reads below go up to index 98 and a span does not check its
    // bounds.
    ASSERT_EQ(table.size(), 99u);
    EXPECT_EQ(table[0], c.raw1);
    // Raw speed n sits at index n - 1, so index 48 is raw 49, index 49 the standstill at raw 50,
    // and index 50 raw 51.
    EXPECT_EQ(table[48], c.raw49);
    EXPECT_EQ(table[49], 0.0);
    EXPECT_EQ(table[50], c.raw51);
    EXPECT_EQ(table[98], c.raw99);
  }
  auto he38Zoom = he38CalibrationValues().getZoomSpeeds();
  // Raw 47 and 48 are pinned as measured: 48 is very slightly the faster of the two, so the values
  // do not rise at this step.
  EXPECT_EQ(he38Zoom[46], -0.08153295403714636);
  EXPECT_EQ(he38Zoom[47], -0.08155780999833351);
  // Equal data pointers show one shared table; a copy with the same numbers would fail.
  EXPECT_EQ(ue70CalibrationValues().getPanSpeeds().data(), he40CalibrationValues().getPanSpeeds().data());
  EXPECT_EQ(ue70CalibrationValues().getZoomSpeeds().data(), he40CalibrationValues().getZoomSpeeds().data());
}

}  // namespace
}  // namespace tavo::ptz::panasonic::calibration
