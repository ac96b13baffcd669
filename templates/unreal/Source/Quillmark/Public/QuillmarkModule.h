// The Quillmark runtime module: owns the current story and the live-sync link.
#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "Modules/ModuleManager.h"

class FQuillmarkLiveSync;

DECLARE_MULTICAST_DELEGATE_OneParam(FOnQuillmarkStoryChanged, TSharedPtr<FJsonObject> /* Story */);

class QUILLMARK_API FQuillmarkModule : public IModuleInterface
{
public:
	static FQuillmarkModule& Get()
	{
		return FModuleManager::LoadModuleChecked<FQuillmarkModule>(TEXT("Quillmark"));
	}

	virtual void StartupModule() override;
	virtual void ShutdownModule() override;

	/** The story graph last loaded from story.json or received over live sync; null before either. */
	TSharedPtr<FJsonObject> GetStory() const { return Story; }

	/** Broadcast on the game thread after a live-sync message replaced the story. */
	FOnQuillmarkStoryChanged OnStoryChanged;

	/** Content/Quillmark of the game project: story.json and assets/ live here. */
	static FString StoryFolder();

	/** Called by the live-sync link with a message's text. */
	void HandleLiveSyncMessage(const FString& Text);

private:
	bool LoadStoryFile();

	TSharedPtr<FJsonObject> Story;
	TUniquePtr<FQuillmarkLiveSync> LiveSync;
};
