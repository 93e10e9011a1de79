#pragma once

#include <memory>

#include "app/audio_module.h"
#include "app/core_module.h"
#include "app/devices_module.h"
#include "audio/audio_discoverer.h"
#include "app/module.h"
#include "core/configuration.h"
#include "discovery/device_discovery_service.h"
#include "discovery/sony_device_discoverer.h"
#include "input/webcam/opencv_camera_backend.h"
#include "input/webcam/webcam_discoverer.h"
#include "mdns/mdns_service.h"
#include "rest/devices/mdns_discovery_resource.h"
#include "rest/devices/network_discovery_resource.h"
#include "rest/devices/source_discovery_resource.h"
#include "rest/system/launch_mode.h"

namespace tavo::app {

// Finding cameras on the network: the Sony broadcast discovery, its runs on the shared workers and its 30 s limit
// on the shared scheduler, and the endpoint that streams what answers; the mDNS announcement and browsing, started
// with the server's start-up event, and the endpoints that list what it found; and the machine's own sound-capture
// devices and cameras.
class DiscoveryModule final : public Module {
 public:
  DiscoveryModule(const core::Configuration& configuration, CoreModule& core, DevicesModule& devices,
                  AudioModule& audio)
      : devices_(devices),
        audioDiscoverer_(audio.audio),
        sony_(core.generalPool, discovery::SonyDiscoverySettings::fromConfiguration(configuration)),
        service_({&sony_}, core.scheduler),
        mdnsService(mdns::MDNSSettings::fromConfiguration(configuration)),
        mode_(rest::launchModeFromConfiguration(configuration)) {}

  // Module
  void registerRoutes(rest::RestApi& api) override {
    resource_ = std::make_shared<rest::NetworkDiscoveryResource>(service_);
    resource_->registerRoutes(api);
    mdnsResource_ = std::make_shared<rest::MdnsDiscoveryResource>(mdnsService, mode_);
    mdnsResource_->registerRoutes(api);
    sourceResource_ =
        std::make_shared<rest::SourceDiscoveryResource>(devices_.inputManager, audioDiscoverer_, webcamDiscoverer_);
    sourceResource_->registerRoutes(api);
  }
  void close() override {
    resource_.reset();
    mdnsResource_.reset();
    sourceResource_.reset();
    mdnsService.stop();
  }

 private:
  DevicesModule& devices_;
  audio::AudioDiscoverer audioDiscoverer_;
  input::WebcamDiscoverer webcamDiscoverer_{std::make_shared<input::OpenCvCameraBackend>()};
  std::shared_ptr<rest::SourceDiscoveryResource> sourceResource_;
  discovery::SonyDeviceDiscoverer sony_;
  discovery::DeviceDiscoveryService service_;
  std::shared_ptr<rest::NetworkDiscoveryResource> resource_;

 public:
  // Started by the start-up event (ServerServices::startup), stopped by close().
  mdns::MDNSService mdnsService;

 private:
  const rest::LaunchMode mode_;
  std::shared_ptr<rest::MdnsDiscoveryResource> mdnsResource_;
};

}  // namespace tavo::app
