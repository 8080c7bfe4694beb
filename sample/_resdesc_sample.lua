-- The sample's resource description: this folder becomes the directory location <Project>/,
-- mapped into the logical location <Project> (the set "Project Game Data"), and <Project> is
-- mapped into the master location "<>" (the set "Project"), so plain names find these files.
local project = CreateResourceLocationConfiguration("Project")
project.logicalDestination = "<>"
project.enableMode = "constant"
project.priority = 100
RegisterResourceLocationConfiguration(project)
