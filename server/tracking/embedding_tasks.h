#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <ostream>
#include <string>

namespace tavo::tracking {

class Person;

// A face crop waiting for the face-recognition worker, which folds its embedding into the person's face and
// looks up who the face is. The crop is a view into the frame's pixels (the matrix keeps them alive).
struct FaceRecognitionTask {
  cv::Mat face;
  std::shared_ptr<Person> target;
  bool identityUnclear = false;  // the person's identity was uncertain when the crop was taken
  std::int64_t timestamp = -1;   // the frame's capture time

  // The image and the person compare by identity.
  bool operator==(const FaceRecognitionTask& other) const;
  // "FaceRecognitionTask[face=Mat [ 40*30*CV_8UC3 ], target=Person{...}, identityUnclear=false, timestamp=5]"
  std::string toString() const;
};

// A whole-person crop waiting for the re-identification worker, which adds its embedding to the person's
// identity. The crop is a copy: the worker may run long after the frame is gone.
struct ReIdTask {
  cv::Mat image;
  std::shared_ptr<Person> target;
  bool identityUncertain = false;
  float confidence = 0.0f;              // the score of the crop's box
  std::int64_t lastIdentityChange = -1;  // the person's, when the crop was taken; a later change outdates it
  std::int64_t timestamp = -1;

  bool operator==(const ReIdTask& other) const;
  std::string toString() const;
};

inline std::ostream& operator<<(std::ostream& out, const FaceRecognitionTask& task) {
  return out << task.toString();
}
inline std::ostream& operator<<(std::ostream& out, const ReIdTask& task) {
  return out << task.toString();
}

}  // namespace tavo::tracking
