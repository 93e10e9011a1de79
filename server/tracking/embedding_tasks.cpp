#include "tracking/embedding_tasks.h"

#include "core/java_text.h"
#include "core/value_hash.h"
#include "input/video_frame.h"
#include "tracking/person.h"

namespace tavo::tracking {
namespace {

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
  return a.data == b.data && a.size == b.size && a.type() == b.type() && a.step == b.step;
}

std::string personText(const std::shared_ptr<Person>& person) {
  return person ? person->toString() : std::string("null");
}

}  // namespace

bool FaceRecognitionTask::operator==(const FaceRecognitionTask& other) const {
  return sameImage(face, other.face) && target == other.target && identityUnclear == other.identityUnclear &&
         timestamp == other.timestamp;
}

std::string FaceRecognitionTask::toString() const {
  return core::RecordText("FaceRecognitionTask")
      .add("face", input::matrixText(face))
      .add("target", personText(target))
      .add("identityUnclear", identityUnclear)
      .add("timestamp", timestamp)
      .str();
}

bool ReIdTask::operator==(const ReIdTask& other) const {
  return sameImage(image, other.image) && target == other.target && identityUncertain == other.identityUncertain &&
         core::sameValue(confidence, other.confidence) && lastIdentityChange == other.lastIdentityChange &&
         timestamp == other.timestamp;
}

std::string ReIdTask::toString() const {
  return core::RecordText("ReIdTask")
      .add("image", input::matrixText(image))
      .add("target", personText(target))
      .add("identityUncertain", identityUncertain)
      .add("confidence", confidence)
      .add("lastIdentityChange", lastIdentityChange)
      .add("timestamp", timestamp)
      .str();
}

}  // namespace tavo::tracking
