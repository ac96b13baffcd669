using UnrealBuildTool;

public class Quillmark : ModuleRules
{
	public Quillmark(ReadOnlyTargetRules Target) : base(Target)
	{
		PCHUsage = PCHUsageMode.UseExplicitOrSharedPCHs;

		PublicDependencyModuleNames.AddRange(new string[]
		{
			"Core",
			"CoreUObject",
			"Engine",
			"Json"
		});

		PrivateDependencyModuleNames.AddRange(new string[]
		{
			"WebSockets"
		});
	}
}
