/*
 * Keeps a stack of weakly held cameras whose first living entry is the layer's top camera.
 * SetCamera, PushCamera and RemoveCamera tell the scene about a change; the quiet methods leave
 * that to their caller.
 */
#include "GameEngine/Scene/CameraLayer.h"

#include "GameEngine/Scene/Scene.h"

// Dead entries are dropped here once they reach the front.
Camera* CameraLayer::GetTopCamera() {
    while (!mCameras.IsEmpty()) {
        if (Camera* camera = mCameras.Front().Get()) {
            return camera;
        }
        mCameras.PopFront();
    }
    return nullptr;
}

void CameraLayer::SetCamera(Camera* camera) {
    // A dead entry reads null, so it is already "this camera" for a null camera.
    if (mCameras.GetSize() == 1 && mCameras.Front().Get() == camera) {
        return;
    }
    mCameras.Clear();
    if (camera != nullptr) {
        PushCamera(camera);
    } else if (mpScene != nullptr) {
        mpScene->OnActiveCameraChanged();
    }
}

// A camera deeper in the list gets a second entry: pushing A onto B, A gives A, B, A.
void CameraLayer::PushCamera(Camera* camera) {
    if (camera == nullptr || camera == GetTopCamera()) {
        return;
    }
    mCameras.PushFront(WeakPtr<Camera>(camera));
    if (mpScene != nullptr) {
        mpScene->OnActiveCameraChanged();
    }
}

// Takes out every entry of the camera, duplicates included; null takes out the dead ones.
bool CameraLayer::RemoveCameraQuietly(Camera* camera) {
    bool removed = false;
    for (auto entry = mCameras.begin(); entry != mCameras.end();) {
        if (entry->Get() == camera) {
            entry = mCameras.Erase(entry);
            removed = true;
        } else {
            ++entry;
        }
    }
    return removed;
}

void CameraLayer::RemoveCamera(Camera* camera) {
    if (RemoveCameraQuietly(camera) && mpScene != nullptr) {
        mpScene->OnActiveCameraChanged();
    }
}

Camera* CameraLayer::GetEntryCamera(uint64_t index) const {
    for (const WeakPtr<Camera>& entry : mCameras) {
        if (index-- == 0) {
            return entry.Get();
        }
    }
    return nullptr;
}

void CameraLayer::InsertFrontQuietly(Camera* camera) {
    mCameras.PushFront(WeakPtr<Camera>(camera));
}

// Inserting C into A, B gives A, C, B; in an empty list C becomes the front.
void CameraLayer::InsertSecondQuietly(Camera* camera) {
    auto position = mCameras.begin();
    if (position != mCameras.end()) {
        ++position;
    }
    mCameras.InsertBefore(position, WeakPtr<Camera>(camera));
}
