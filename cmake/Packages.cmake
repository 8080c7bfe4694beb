# The Debian packages the build reads through pkg-config, each looked up once for the whole
# tree. Every module becomes the global imported target PkgConfig::<module>, which any folder
# links by name.
find_package(PkgConfig REQUIRED)
foreach(_module stb libdeflate speex yajl jsoncpp sdl2 x11 xtst egl opengl sndfile vorbisfile vorbisenc
        libavformat libavcodec libswscale libswresample libavutil libavfilter)
    pkg_check_modules(${_module} REQUIRED IMPORTED_TARGET GLOBAL ${_module})
endforeach()
