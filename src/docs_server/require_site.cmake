# Stops the build when the manual site has not been built: the program embeds
# it and its manual server serves it, so a build without it is broken.
#   cmake -DSITE=<docs/site/dist> -P require_site.cmake
foreach(required index.html manual/index.html ai/Quillmark-AI-Manual.md ai/llms.txt)
  if(NOT EXISTS ${SITE}/${required})
    message(FATAL_ERROR "The manual site is missing ${SITE}/${required}. "
                        "Build it first: (cd docs/site && npm ci && npm run build), which scripts/build does.")
  endif()
endforeach()
