// ShaderPackageLoader: how shader packages reach the effect cache: a package stream's
// container is opened and its description block read and checked whole before the cache takes
// anything from it, and the packages a resource run finds are ordered by the priority of the
// patch set that supplies each before the cache reads those it has not read yet.
//
// Threads: the main thread (start-up and resource mounts).
#pragma once

#include "Core/Ptr.h"
#include "Render/Effects/ShaderPackageFormat.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

class DataStream;

class ShaderPackageLoader {
public:
    // Opens stream as a container and reads its checked description; contents receives the
    // container stream (the programs keep it to read bytecode). False for a stream that is
    // not a container, a wrong header, a short block or a block the format rejects.
    static bool ReadDescription(const Ptr<DataStream>& stream, Ptr<DataStream>& contents,
                                ShaderPackageDescription& out);
    // Every "*.k4fxpack" a resource run found, with the location holding it: the cache reads
    // the new ones, highest patch-set priority first (-1 for packages no set supplies).
    static void LoadFromLocations(const ResourceLocationMap& packages);
    // The same for every package the master location shows.
    static void LoadFromMasterLocation();
};
